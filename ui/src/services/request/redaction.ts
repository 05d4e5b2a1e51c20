// Masking of secrets in URLs before they reach the log file, which travels with issue reports:
// every fragment, any user information before the host, the values of secret-looking query
// parameters and, where the route the URL was built from is known, the path segments of its
// secret-looking parameters. The native side's log lines follow the same rule; both sides' tests
// read one table of cases (tests/fixtures/url_redaction_cases.json).

export const REDACTED = '[REDACTED]'
// "pass" and "sig" already cover "password" and "signature"; those are listed all the same, so
// that a reader looking for either finds it. "hash" is the signed part of an e-mail verification
// link's path.
const secretKeyPattern =
  /(token|key|secret|password|pass|pwd|auth|sig|signature|session|credential|code|bearer|hash)/i

function decodedKey(key: string): string {
  try {
    return decodeURIComponent(key)
  } catch {
    return key
  }
}

function isSchemeChar(char: string): boolean {
  return /[A-Za-z0-9+.-]/.test(char)
}

function isLetter(char: string): boolean {
  return /[A-Za-z]/.test(char)
}

// Where the authority of "scheme://authority..." starts, or -1 for text without a scheme.
function authorityStart(text: string): number {
  const scheme = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//.exec(text)
  return scheme ? scheme[0].length : -1
}

// Where the path of a URL starts: after its authority, or at the start of a bare path.
function pathStart(text: string): number {
  const start = authorityStart(text)
  if (start < 0) return 0
  const end = text.slice(start).search(/[/?#]/)
  return end < 0 ? text.length : start + end
}

// "scheme://user:pass@host..." keeps the scheme and the host; the "@" that ends the user
// information is the last one before the path, query or fragment begins.
function redactUserInfo(text: string): string {
  const start = authorityStart(text)
  if (start < 0) return text
  const authority = text.slice(start, pathStart(text))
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

// Whether a segment of a route's URI holds a parameter ("{name}" or "{name?}") of a secret-looking
// name; `null` when it holds no parameter at all.
function secretParameterIn(segment: string): boolean | null {
  const names = [...segment.matchAll(/\{([^{}]*)\}/g)].map((match) => match[1].replace(/\?$/, ''))
  if (names.length === 0) return null
  return names.some((name) => secretKeyPattern.test(name))
}

// The route's URI ("reset-password/{token}") ends the path the URL was built from; its segments
// are matched against the path's last ones. Where the route's plain segments are not the path's,
// the URL is not this route's and its path stays; where they are, each segment standing for a
// secret parameter is masked whole, unless it was left empty or unfilled.
function redactRouteParameters(path: string, route: string): string {
  const pattern = route.replace(/^\//, '').split('/')
  const secrets = pattern.map(secretParameterIn)
  if (!secrets.includes(true)) return path
  const segments = path.split('/')
  const offset = segments.length - pattern.length
  if (offset < 0) return path
  if (
    pattern.some(
      (segment, index) => secrets[index] === null && segments[offset + index] !== segment,
    )
  )
    return path
  return segments
    .map((segment, index) => {
      const at = index - offset
      if (at < 0 || !secrets[at] || segment === '' || segment === pattern[at]) return segment
      return REDACTED
    })
    .join('/')
}

// `route` is the URI of the route the URL was built from, where the caller knows it.
export function redactUrl(text: string, route = ''): string {
  const [masked, fragment] = maskedFragment(redactUserInfo(text))
  const question = masked.indexOf('?')
  const beforeQuery = question < 0 ? masked : masked.slice(0, question)
  const path = pathStart(beforeQuery)
  const target =
    beforeQuery.slice(0, path) +
    (route ? redactRouteParameters(beforeQuery.slice(path), route) : beforeQuery.slice(path))
  if (question < 0) return target + fragment
  const pieces = masked
    .slice(question + 1)
    .split('&')
    .map((piece) => {
      const equals = piece.indexOf('=')
      if (equals < 0) return piece
      const key = piece.slice(0, equals)
      return secretKeyPattern.test(decodedKey(key)) ? `${key}=${REDACTED}` : piece
    })
  return `${target}?${pieces.join('&')}${fragment}`
}

const isBlank = (char: string) => ' \t\n\v\f\r'.includes(char)
const AUTHORITY_ENDS = '()<>"\'`[]{}'
const OPENERS = '([{<'
const CLOSERS = ')]}>'
const QUOTES = '"\'`'
const IPV6_HOST = /\[[0-9A-Fa-f:.]+\]/y

// Where the URL whose authority starts at `at` ends inside a free text. The host ends at white
// space, a bracket or a quote, except an IPv6 host's brackets and a masked part. From the path
// on, a URL runs to white space or to a closing bracket it did not open (messages enclose URLs
// in brackets), and to the quote that stands right before it; a bracket or another quote inside a
// query value is part of the value, so the whole value is masked.
function urlEnd(text: string, start: number, at: number): number {
  const enclosing = start > 0 ? text[start - 1] : ''
  while (at < text.length && !'/?#'.includes(text[at])) {
    if (text.startsWith(REDACTED, at)) {
      at += REDACTED.length
      continue
    }
    const char = text[at]
    if (char === '[') {
      IPV6_HOST.lastIndex = at
      if (!IPV6_HOST.test(text)) return at
      at = IPV6_HOST.lastIndex
      continue
    }
    if (isBlank(char) || AUTHORITY_ENDS.includes(char)) return at
    at++
  }
  let depth = 0
  for (; at < text.length; at++) {
    const char = text[at]
    if (isBlank(char)) break
    if (OPENERS.includes(char)) depth++
    else if (CLOSERS.includes(char)) {
      if (depth === 0) break
      depth--
    } else if (QUOTES.includes(char) && char === enclosing) break
  }
  return at
}

// Every URL inside a free text (a failure message, a log detail), each masked as above; a
// scheme is letters, digits and "+.-" from a letter on, before "://". Masking twice changes
// nothing.
export function redactText(text: string, route = ''): string {
  let out = ''
  let copied = 0
  for (let mark = text.indexOf('://'); mark >= 0; mark = text.indexOf('://', mark + 3)) {
    let start = mark
    while (start > copied && isSchemeChar(text[start - 1])) start--
    while (start < mark && !isLetter(text[start])) start++
    if (start === mark) continue
    const end = urlEnd(text, start, mark + 3)
    out += text.slice(copied, start) + redactUrl(text.slice(start, end), route)
    copied = end
    if (end > mark + 3) mark = end - 3
  }
  return out + text.slice(copied)
}
