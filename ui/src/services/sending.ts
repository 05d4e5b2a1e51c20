// The pure pieces of sending: the response record made of what the HTTP facility answered,
// and the wording of a failed send.
import type { HeaderList } from '../host/http'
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
  const body = new TextDecoder('utf-8').decode(bytes)
  return { body, size: new TextEncoder().encode(body).length }
}

export const TIMED_OUT_MESSAGE = 'Request timed out — the server did not respond within the configured timeout.'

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
    return { sendError: TIMED_OUT_MESSAGE, level: 'WARN', message: 'Request timed out', attach: false }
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
