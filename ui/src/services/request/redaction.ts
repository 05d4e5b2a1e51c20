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

// The route's URI ("reset-password/{token}") ends the path the URL was built from, or all but the
// path's trailing "/"; its segments are matched against the path's last ones. A parameter's value
// may hold "/", so a parameter stands for one segment or more, and a plain segment for itself.
// Where no match holds, the URL is not this route's and its path stays; where one does, every
// segment that a secret parameter stands for in some match is masked whole, unless it was left
// empty or unfilled.
function redactRouteParameters(path: string, route: string): string {
  const pattern = route.replace(/^\//, '').split('/')
  const secrets = pattern.map(secretParameterIn)
  if (!secrets.includes(true)) return path
  const segments = path.split('/')
  const m = pattern.length
  const n = segments.length
  // starts[i][j]: the route's first i segments can end just before path segment j, whatever the
  // path holds before them. ends[i][j]: its segments from i on can start at path segment j and
  // reach the end of the path (or its trailing empty segment).
  const table = () => Array.from({ length: m + 1 }, () => new Array<boolean>(n + 1).fill(false))
  const starts = table()
  const ends = table()
  starts[0].fill(true)
  for (let i = 0; i < m; i++) {
    const parameter = secrets[i] !== null
    let anyBefore = false
    for (let j = 1; j <= n; j++) {
      anyBefore = anyBefore || starts[i][j - 1]
      starts[i + 1][j] = parameter ? anyBefore : starts[i][j - 1] && segments[j - 1] === pattern[i]
    }
  }
  ends[m][n] = true
  if (n >= 2 && segments[n - 1] === '') ends[m][n - 1] = true
  for (let i = m - 1; i >= 0; i--) {
    const parameter = secrets[i] !== null
    let anyAfter = false
    for (let j = n - 1; j >= 0; j--) {
      anyAfter = anyAfter || ends[i + 1][j + 1]
      ends[i][j] = parameter ? anyAfter : ends[i + 1][j + 1] && segments[j] === pattern[i]
    }
  }
  if (!ends[0].includes(true)) return path
  const masked = new Array<boolean>(n).fill(false)
  for (let i = 0; i < m; i++) {
    if (secrets[i] !== true) continue
    // Segment t is this parameter's in a match that starts it at or before t and goes on after
    // t: any run of one segment or more between the two is a match.
    const started: boolean[] = []
    let seen = false
    for (let t = 0; t < n; t++) {
      seen = seen || starts[i][t]
      started.push(seen)
    }
    let continued = false
    for (let t = n - 1; t >= 0; t--) {
      continued = continued || ends[i + 1][t + 1]
      if (started[t] && continued && segments[t] !== '' && segments[t] !== pattern[i]) {
        masked[t] = true
      }
    }
  }
  return segments.map((segment, t) => (masked[t] ? REDACTED : segment)).join('/')
}

// A query key as written: decoded where it decodes, matched as written where it does not.
function isSecretQueryKey(key: string): boolean {
  return secretKeyPattern.test(decodedKey(key))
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
      return isSecretQueryKey(key) ? `${key}=${REDACTED}` : piece
    })
  return `${target}?${pieces.join('&')}${fragment}`
}

const isBlank = (char: string) => ' \t\n\v\f\r'.includes(char)
const AUTHORITY_ENDS = '()<>"\'`[]{}'
const OPENERS = '([{<'
const CLOSERS = ')]}>'
const QUOTES = '"\'`'
const PHRASE_ENDS = ')]}>"\'`.,;:!?'
const IPV6_HOST = /\[[0-9A-Fa-f:.]+\]/y

const closerOf = (opener: string) => CLOSERS[OPENERS.indexOf(opener)]

// Whether what follows up to white space or the end of the text is only closing brackets, quotes
// and punctuation: the end of a phrase, not more of a value.
function endsPhrase(text: string, at: number): boolean {
  for (; at < text.length && !isBlank(text[at]); at++) {
    if (!PHRASE_ENDS.includes(text[at])) return false
  }
  return true
}

// Whether a URL's scheme starts at `at`: a letter, then scheme characters, then "://".
function startsUrl(text: string, at: number): boolean {
  if (at >= text.length || !isLetter(text[at])) return false
  let end = at + 1
  while (end < text.length && isSchemeChar(text[end])) end++
  return text.startsWith('://', end)
}

// Where the URL whose authority starts at `at` ends inside a free text. The host ends at white
// space, a bracket or a quote, except an IPv6 host's brackets and a masked part. From the path
// on, a URL runs to white space or to a closing bracket it did not open that ends the phrase or
// stands right before another URL (messages enclose URLs in brackets; a path or a value may hold
// a ")" of its own, as in "smile:)", with the query after it), and to the quote that stands
// right before it; a bracket or another quote inside a query value is part of the value. Within
// a value that is masked (a secret query value, the fragment) only the end of the phrase ends
// the URL: the closing bracket of the innermost one the text opened before the URL (`opened`),
// or that quote, followed by nothing but the phrase's own end; so every character of the value
// is masked.
function urlEnd(text: string, start: number, at: number, opened: string): number {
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
  let inQuery = false
  let inFragment = false
  let inSecretValue = false
  let piece = 0 // where the query piece being read starts
  let pieceHasValue = false
  for (; at < text.length; at++) {
    const char = text[at]
    if (isBlank(char)) break
    if (!inFragment && char === '#') {
      inFragment = true
      continue
    }
    if (!inFragment && !inQuery && char === '?') {
      inQuery = true
      piece = at + 1
      pieceHasValue = false
      continue
    }
    if (inQuery && !inFragment && char === '&') {
      piece = at + 1
      pieceHasValue = false
      inSecretValue = false
      continue
    }
    if (inQuery && !inFragment && char === '=' && !pieceHasValue) {
      pieceHasValue = true
      inSecretValue = isSecretQueryKey(text.slice(piece, at))
      continue
    }
    const masked = inFragment || inSecretValue
    if (OPENERS.includes(char)) depth++
    else if (CLOSERS.includes(char)) {
      if (depth > 0) depth--
      else if (masked) {
        if (opened !== '' && char === closerOf(opened) && endsPhrase(text, at + 1)) break
      } else if (endsPhrase(text, at + 1) || startsUrl(text, at + 1)) break
    } else if (QUOTES.includes(char) && char === enclosing) {
      if (!masked || endsPhrase(text, at + 1)) break
    }
  }
  return at
}

// The brackets a text opens and has not closed yet, innermost last, fed one character at a time.
class OpenBrackets {
  private open: string[] = []
  feed(char: string): void {
    if (OPENERS.includes(char)) this.open.push(char)
    else if (CLOSERS.includes(char) && this.open.length > 0 && closerOf(this.open.at(-1)!) === char)
      this.open.pop()
  }
  innermost(): string {
    return this.open.at(-1) ?? ''
  }
}

// Every URL inside a free text (a failure message, a log detail), each masked as above; a
// scheme is letters, digits and "+.-" from a letter on, before "://". Masking twice changes
// nothing.
export function redactText(text: string, route = ''): string {
  let out = ''
  let copied = 0
  const brackets = new OpenBrackets()
  let fed = 0
  for (let mark = text.indexOf('://'); mark >= 0; mark = text.indexOf('://', mark + 3)) {
    let start = mark
    while (start > copied && isSchemeChar(text[start - 1])) start--
    while (start < mark && !isLetter(text[start])) start++
    if (start === mark) continue
    for (; fed < start; fed++) brackets.feed(text[fed])
    const end = urlEnd(text, start, mark + 3, brackets.innermost())
    out += text.slice(copied, start) + redactUrl(text.slice(start, end), route)
    copied = end
    fed = end // the URL's own brackets open nothing of the text
    if (end > mark + 3) mark = end - 3
  }
  return out + text.slice(copied)
}
