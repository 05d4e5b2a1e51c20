// The pure pieces of sending: the response record made of what the HTTP facility answered,
// and the wording of a failed send.
import type { HeaderList } from '../../host/http'
import { redactText } from './redaction'
import { decodeReplacing } from '../response/bodyDecoding'

export interface ResponseRecord {
  status: number
  statusText: string
  // Every header line in the order received, repeated names apart; names in lower case.
  headers: HeaderList
  body: string
  time: number
  size: number
  cookies: string[]
  // Set when the body is not text (its type, or bytes its charset cannot decode): `body` is
  // then empty and `size` the bytes received.
  binary?: true
  // How many bytes of the text body its charset could not decode.
  undecodable?: number
}

export function responseHeaders(headers: HeaderList): HeaderList {
  return headers.map(([name, value]) => [name.toLowerCase(), value])
}

export interface DecodedBody {
  body: string
  size: number
  binary?: true
  // How many bytes of a text body its charset could not decode (each shows as U+FFFD).
  undecodable?: number
}

// The body in the charset its content type declares (UTF-8 where it declares none, or one the
// page's decoder does not know), a byte-order mark naming the charset whatever the header says;
// its size is always the bytes received. Whether a body is text is told by its type before any
// byte is looked at: a type that is not a known text type (an archive, a document, an image, a
// type the page does not know) is no text but its size in bytes, however large. A text type
// shows its good text whatever bytes its charset cannot decode, each of those as U+FFFD; a body
// without a type is text when its bytes are.
export function decodeBody(bytes: Uint8Array, contentType = ''): DecodedBody {
  if (bytes.length === 0) return textBody('')
  const { essence, charset } = mediaType(contentType)
  const isText = isTextEssence(essence)
  if (essence !== '' && !isText) return { body: '', size: bytes.length, binary: true }
  let label = charset || 'utf-8'
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) label = 'utf-8'
  else if (bytes[0] === 0xff && bytes[1] === 0xfe) label = 'utf-16le'
  else if (bytes[0] === 0xfe && bytes[1] === 0xff) label = 'utf-16be'
  try {
    new TextDecoder(label)
  } catch {
    label = 'utf-8'
  }
  const { text, invalid } = decodeReplacing(bytes, label)
  if (invalid === 0) return { body: text, size: bytes.length }
  if (!isText) return { body: '', size: bytes.length, binary: true }
  return { body: text, size: bytes.length, undecodable: invalid }
}

// A body the host read as valid UTF-8 (see `bodyReadMode`).
export function textBody(body: string): DecodedBody {
  return { body, size: utf8Length(body) }
}

// The length of the text encoded as UTF-8, counted without encoding it: a lone surrogate
// counts as the 3 bytes of the U+FFFD it would become.
export function utf8Length(text: string): number {
  let bytes = text.length
  // The engine's own scan skips the ASCII part, most of a long answer, in a fraction of the time.
  const first = text.search(/[\u0080-\uffff]/)
  if (first < 0) return bytes
  for (let at = first; at < text.length; at++) {
    const code = text.charCodeAt(at)
    if (code < 0x80) continue
    if (code < 0x800) bytes += 1
    else if (
      code >= 0xd800 &&
      code <= 0xdbff &&
      at + 1 < text.length &&
      (text.charCodeAt(at + 1) & 0xfc00) === 0xdc00
    ) {
      bytes += 2
      at++
    } else bytes += 2
  }
  return bytes
}

// Text, JSON, XML, JavaScript, a form, and the other types that are text by their definition.
const TEXT_ESSENCES = [
  /^text\//,
  /\/json$/,
  /\+json$/,
  /\/xml$/,
  /\+xml$/,
  /\/(x-)?(java|ecma)script$/,
  /^application\/x-www-form-urlencoded$/,
  /^application\/(x-)?ndjson$/,
  /^application\/(x-)?yaml$/,
  /\+yaml$/,
  /^application\/graphql$/,
]

function isTextEssence(essence: string): boolean {
  return TEXT_ESSENCES.some((pattern) => pattern.test(essence))
}

// How the body crosses the bridge. A text type in UTF-8 (or without a charset) comes as the
// host's text when it is valid UTF-8 (else as its bytes, which `decodeBody` then finds not to
// be text), so a large body is never carried as base64 and decoded twice in the page. Anything
// else, a declared charset other than UTF-8 included, comes as bytes and is decoded here.
export function bodyReadMode(contentType: string): 'text' | 'bytes' {
  const { essence, charset } = mediaType(contentType)
  if (!isTextEssence(essence)) return 'bytes'
  return charset === null || ['utf-8', 'utf8'].includes(charset) ? 'text' : 'bytes'
}

// The type without its parameters, and the charset it names (null where it names none), both
// in lower case.
function mediaType(contentType: string): { essence: string; charset: string | null } {
  const [essence, ...parameters] = contentType.toLowerCase().split(';')
  let charset: string | null = null
  for (const parameter of parameters) {
    const [name, value = ''] = parameter.split('=', 2).map((part) => part.trim())
    if (name === 'charset') charset = value.replace(/^"(.*)"$/, '$1')
  }
  return { essence: essence.trim(), charset }
}

export const TIMED_OUT_MESSAGE =
  'Request timed out — the server did not respond within the configured timeout.'

// A send's and a login's words for a server that is not listening.
export const CONNECTION_REFUSED = 'Connection refused — is the server running?'

export interface SendFailure {
  sendError: string
  level: 'WARN' | 'ERROR'
  // The log message, every URL in it redacted.
  message: string
  // Attach the failure text to the log line.
  attach: boolean
}

export interface FailureContext {
  text: string
  timedOut: boolean
  method: string
  displayUrl: string
  // The URI of the route the URL was built from, where there is one.
  routeUri?: string
  cause?: string
}

// The host words what is wrong with a URL it cannot send to as a reason that starts so ("the
// URL holds blanks or control characters", "the URL is not valid", ...).
const URL_REASON = /\): (the URL .+)$/

// The first pair of parentheses in the text that holds at least one character.
function inParentheses(text: string): string | null {
  const match = /\(([^()]+)\)/.exec(text)
  return match ? match[1] : null
}

export function classifyFailure(context: FailureContext): SendFailure {
  const { text, method } = context
  const cause = context.cause ? ` | cause=${context.cause}` : ''
  const redacted = (line: string) => redactText(line, context.routeUri)
  if (context.timedOut) {
    return {
      sendError: TIMED_OUT_MESSAGE,
      level: 'WARN',
      message: 'Request timed out',
      attach: false,
    }
  }
  if (text.includes('Connection refused')) {
    return {
      sendError: CONNECTION_REFUSED,
      level: 'ERROR',
      message: 'Connection refused',
      attach: false,
    }
  }
  if (text.includes('certificate')) {
    return {
      sendError: "SSL certificate error — check your local dev server's certificate configuration.",
      level: 'ERROR',
      message: 'SSL certificate error',
      attach: false,
    }
  }
  if (text.includes('error sending request for url')) {
    const target = inParentheses(text) ?? context.displayUrl
    // The HTTP client refused the URL itself: no server was asked, so none is to blame.
    const urlReason = URL_REASON.exec(text)?.[1]
    return {
      sendError: urlReason
        ? `Could not send the request — ${urlReason} (${target}).`
        : `Could not reach ${target} — check the URL and ensure the server is running.`,
      level: 'ERROR',
      message: redacted(`Request failed [${method} ${target}]: ${text}${cause}`),
      attach: true,
    }
  }
  if (text.includes('dns error') || text.includes('resolve')) {
    return {
      sendError: 'DNS resolution failed — the hostname could not be resolved.',
      level: 'ERROR',
      message: redacted(`DNS error: ${text}`),
      attach: false,
    }
  }
  return {
    sendError: text,
    level: 'ERROR',
    message: redacted(`Request failed [${method} ${context.displayUrl}]: ${text}${cause}`),
    attach: true,
  }
}
