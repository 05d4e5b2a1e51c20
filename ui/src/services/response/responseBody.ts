// What the response view derives from an answer: the kind of its body, the label of its content
// type, the size text, the status tone, the cookies read from Set-Cookie values, and the texts
// that the copy buttons put on the clipboard.
import type { HeaderList } from '../../host/http'
import { prettyJson } from './prettyJson'
import type { ResponseRecord } from '../request/sending'

export type { ResponseRecord } from '../request/sending'

export type BodyKind = 'json' | 'html' | 'xml' | 'text'

// Above this many characters a body is not laid out in the JSON viewer: the editor's own
// parse and layout make the pane sluggish, so such bodies are shown as plain text.
export const LARGE_BODY_CHARS = 5 * 1024 * 1024

// A header's field value: its lines, when it was sent more than once, joined by ", ".
export function headerValue(headers: HeaderList, name: string): string | undefined {
  const values = headers.filter(([key]) => key === name).map(([, value]) => value)
  return values.length === 0 ? undefined : values.join(', ')
}

export function contentTypeOf(response: Pick<ResponseRecord, 'headers'>): string {
  return headerValue(response.headers, 'content-type') ?? ''
}

// application/rss+xml, application/atom+xml, application/soap+xml ...
const XML_SUFFIXED = /(^|[\s,])application\/[^\s;,/]+\+xml\s*(;|,|$)/

export function bodyKind(contentType: string): BodyKind {
  if (contentType.includes('application/json')) return 'json'
  if (contentType.includes('text/html')) return 'html'
  const lower = contentType.toLowerCase()
  if (lower.includes('text/xml') || lower.includes('application/xml') || XML_SUFFIXED.test(lower))
    return 'xml'
  return 'text'
}

const NAMED_LABELS: [string[], string][] = [
  [['application/json'], 'JSON'],
  [['text/html'], 'HTML'],
  [['text/plain'], 'Text'],
  [['text/xml', 'application/xml'], 'XML'],
  [['text/css'], 'CSS'],
  [['javascript'], 'JS'],
]

export function contentTypeLabel(contentType: string): string | null {
  if (!contentType) return null
  const lower = contentType.toLowerCase()
  for (const [needles, label] of NAMED_LABELS) {
    if (needles.some((needle) => lower.includes(needle))) return label
  }
  const essence = lower.split(';', 1)[0]
  const label = essence
    .slice(essence.lastIndexOf('/') + 1)
    .trim()
    .toUpperCase()
  return label || null
}

export function isLargeBody(body: string): boolean {
  return body.length > LARGE_BODY_CHARS
}

// The body as the view shows and copies it: JSON re-indented exactly as written, anything else
// (and a body too large for the viewer) unchanged.
export function prettyBody(kind: BodyKind, body: string): string {
  return kind === 'json' && !isLargeBody(body) ? prettyJson(body) : body
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`
}

export type StatusTone = 'success' | 'warning' | 'error'

export function statusTone(status: number): StatusTone {
  if (status >= 200 && status <= 299) return 'success'
  if (status >= 400 && status <= 499) return 'warning'
  return 'error'
}

export interface Cookie {
  name: string
  value: string
  domain: string
  path: string
  expires: string
  sameSite: string
  httpOnly: boolean
  secure: boolean
}

const COOKIE_ATTRIBUTES = new Map<string, 'domain' | 'path' | 'expires' | 'sameSite'>([
  ['domain', 'domain'],
  ['path', 'path'],
  ['expires', 'expires'],
  ['samesite', 'sameSite'],
])

// The cookie rules' blanks are SP and HTAB only: `trim` would also drop a no-break space and
// the other Unicode spaces, and take "\u00a0Secure" for the Secure flag.
function trimBlanks(text: string): string {
  let start = 0
  let end = text.length
  while (start < end && (text[start] === ' ' || text[start] === '\t')) start++
  while (end > start && (text[end - 1] === ' ' || text[end - 1] === '\t')) end--
  return text.slice(start, end)
}

// As the cookie rules read a Set-Cookie value: parts end at each ";" whatever follows it, and
// names and values lose the blanks around them; attribute names compare in any letter case.
export function parseCookie(setCookie: string): Cookie {
  const [pair, ...attributes] = setCookie.split(';')
  const equals = pair.indexOf('=')
  const cookie: Cookie = {
    name: trimBlanks(equals < 0 ? pair : pair.slice(0, equals)),
    value: equals < 0 ? '' : trimBlanks(pair.slice(equals + 1)),
    domain: '',
    path: '',
    expires: '',
    sameSite: '',
    httpOnly: false,
    secure: false,
  }
  for (const attribute of attributes) {
    const at = attribute.indexOf('=')
    const name = trimBlanks(at < 0 ? attribute : attribute.slice(0, at)).toLowerCase()
    const value = at < 0 ? '' : trimBlanks(attribute.slice(at + 1))
    if (name === 'httponly') cookie.httpOnly = true
    else if (name === 'secure') cookie.secure = true
    else {
      const key = COOKIE_ATTRIBUTES.get(name)
      if (key) cookie[key] = value
    }
  }
  return cookie
}

export function headersText(headers: HeaderList): string {
  return headers.map(([name, value]) => `${name}: ${value}`).join('\n')
}

export function cookiesText(cookies: string[]): string {
  return cookies.join('\n')
}
