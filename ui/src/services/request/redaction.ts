// Masking of secrets in URLs before they reach the log file, which travels with issue reports:
// every fragment, any user information before the host, and the values of secret-looking query
// parameters. The native side's log lines follow the same rule (its cases stand in the same
// order in both test tables).

export const REDACTED = '[REDACTED]'
// "pass" and "sig" already cover "password" and "signature"; those are listed all the same, so
// that a reader looking for either finds it.
const secretKeyPattern =
  /(token|key|secret|password|pass|pwd|auth|sig|signature|session|credential|code|bearer)/i

function decodedKey(key: string): string {
  try {
    return decodeURIComponent(key)
  } catch {
    return key
  }
}

// "scheme://user:pass@host..." keeps the scheme and the host; the "@" that ends the user
// information is the last one before the path, query or fragment begins.
function redactUserInfo(text: string): string {
  const scheme = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//.exec(text)
  if (!scheme) return text
  const start = scheme[0].length
  const authorityEnd = text.slice(start).search(/[/?#]/)
  const authority = authorityEnd < 0 ? text.slice(start) : text.slice(start, start + authorityEnd)
  const at = authority.lastIndexOf('@')
  if (at < 0) return text
  return text.slice(0, start) + REDACTED + text.slice(start + at)
}

// A fragment is the page's own: sign-in answers put their tokens there.
function maskedFragment(text: string): [string, string] {
  const hash = text.indexOf('#')
  if (hash < 0) return [text, '']
  return [text.slice(0, hash), hash === text.length - 1 ? '#' : `#${REDACTED}`]
}

export function redactUrl(text: string): string {
  const [masked, fragment] = maskedFragment(redactUserInfo(text))
  const question = masked.indexOf('?')
  if (question < 0) return masked + fragment
  const pieces = masked
    .slice(question + 1)
    .split('&')
    .map((piece) => {
      const equals = piece.indexOf('=')
      if (equals < 0) return piece
      const key = piece.slice(0, equals)
      return secretKeyPattern.test(decodedKey(key)) ? `${key}=${REDACTED}` : piece
    })
  return `${masked.slice(0, question)}?${pieces.join('&')}${fragment}`
}

// Every URL inside a free text (a failure message, a log detail), each masked as above. A URL
// runs up to white space, a quote or a bracket, the forms in which messages enclose one; only
// an IPv6 host and a value already masked keep their square brackets, so masking twice
// changes nothing.
const urlInText =
  /[A-Za-z][A-Za-z0-9+.-]*:\/\/(?:[^\s()<>"'`[\]{}/?#@]*@)?(?:\[[0-9A-Fa-f:.]+\])?(?:\[REDACTED\]|[^\s()<>"'`[\]{}])*/g

export function redactText(text: string): string {
  return text.replace(urlInText, (url) => redactUrl(url))
}
