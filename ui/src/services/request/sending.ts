// The pure pieces of sending: the response record made of what the HTTP facility answered,
// and the wording of a failed send.
import type { HeaderList } from '../../host/http'
import { redactText } from './redaction'

export interface ResponseRecord {
  status: number
  statusText: string
  // Every header line in the order received, repeated names apart; names in lower case.
  headers: HeaderList
  body: string
  time: number
  size: number
  cookies: string[]
}

export function responseHeaders(headers: HeaderList): HeaderList {
  return headers.map(([name, value]) => [name.toLowerCase(), value])
}

// UTF-8 with invalid sequences replaced and a leading byte-order mark dropped; the size is
// that text encoded again.
export function decodeBody(bytes: Uint8Array): { body: string; size: number } {
  return textBody(new TextDecoder('utf-8').decode(bytes))
}

// A body the host already decoded the same way (see `bodyReadMode`).
export function textBody(body: string): { body: string; size: number } {
  return { body, size: utf8Length(body) }
}

// The length of the text encoded as UTF-8, counted without encoding it: a lone surrogate
// counts as the 3 bytes of the U+FFFD it would become.
export function utf8Length(text: string): number {
  let bytes = text.length
  for (let at = 0; at < text.length; at++) {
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

const TEXT_ESSENCES = [
  /^text\//,
  /\/json$/,
  /\+json$/,
  /\/xml$/,
  /\+xml$/,
  /\/(x-)?(java|ecma)script$/,
  /^application\/x-www-form-urlencoded$/,
]

// How the body crosses the bridge. A text type in UTF-8 (or without a charset) comes as the
// host's text, decoded there exactly as `decodeBody` decodes, so a large body is never carried
// as base64 and decoded twice in the page. Anything else, a declared charset other than UTF-8
// included, comes as bytes and is decoded here.
export function bodyReadMode(contentType: string): 'text' | 'bytes' {
  const [essence, ...parameters] = contentType.toLowerCase().split(';')
  if (!TEXT_ESSENCES.some((pattern) => pattern.test(essence.trim()))) return 'bytes'
  for (const parameter of parameters) {
    const [name, value = ''] = parameter.split('=', 2).map((part) => part.trim())
    if (name === 'charset' && !['utf-8', 'utf8'].includes(value.replace(/^"(.*)"$/, '$1')))
      return 'bytes'
  }
  return 'text'
}

export const TIMED_OUT_MESSAGE =
  'Request timed out — the server did not respond within the configured timeout.'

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
  cause?: string
}

// The first pair of parentheses in the text that holds at least one character.
function inParentheses(text: string): string | null {
  const match = /\(([^()]+)\)/.exec(text)
  return match ? match[1] : null
}

export function classifyFailure(context: FailureContext): SendFailure {
  const { text, method } = context
  const cause = context.cause ? ` | cause=${context.cause}` : ''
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
      sendError: 'Connection refused — is the server running?',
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
    return {
      sendError: `Could not reach ${target} — check the URL and ensure the server is running.`,
      level: 'ERROR',
      message: redactText(`Request failed [${method} ${target}]: ${text}${cause}`),
      attach: true,
    }
  }
  if (text.includes('dns error') || text.includes('resolve')) {
    return {
      sendError: 'DNS resolution failed — the hostname could not be resolved.',
      level: 'ERROR',
      message: redactText(`DNS error: ${text}`),
      attach: false,
    }
  }
  return {
    sendError: text,
    level: 'ERROR',
    message: redactText(`Request failed [${method} ${context.displayUrl}]: ${text}${cause}`),
    attach: true,
  }
}
