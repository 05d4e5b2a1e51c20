// The host's HTTP client: every request to the user's application goes through it. A call
// has two phases. `send` answers once the final status line and headers are in; the body is
// then read once as text or bytes, or released. A response whose body is neither read nor
// released is released by the host after a minute. Cookies that servers set are kept by the
// host between calls and between runs and sent back to the same site.
//
// Wire (facility operations, window `main` only, http and https URLs only):
//   http.fetch            { request: WireRequest }        -> { rid }   starts the transfer
//   http.fetch_send       { rid }                         -> WireHead  waits for the head
//   http.fetch_read_body  { rid, as: 'text' | 'bytes' }   -> string (text, or bytes as base64)
//                         { rid, as: 'utf-8' }            -> string, or { bytes } (base64) when
//                                                            the body is not valid UTF-8
//   http.fetch_cancel     { rid }                         -> null      aborts in any phase
//   http.fetch_cancel_body{ rid }                         -> null      releases the body
//   http.clear_cookies    { origin }                      -> null      forgets the origin's cookies
//   http.cookie_header    { url }                         -> text      the cookies a fetch carries
// A failure rejects with a text; an aborted call rejects with a text starting with
// ABORTED_PREFIX, a timed-out one with TIMED_OUT_PREFIX.
import { call } from './bridge'

export type HeaderList = [string, string][]

export type MultipartPart =
  | { name: string; value: string }
  | { name: string; fileName: string; contentType?: string; bytes: Uint8Array }

export type RequestBody =
  | { kind: 'text'; text: string }
  | { kind: 'bytes'; bytes: Uint8Array }
  | { kind: 'multipart'; parts: MultipartPart[] }

export interface HttpRequest {
  method: string
  url: string
  headers: HeaderList
  body?: RequestBody | null
  acceptInvalidCerts?: boolean
  // A whole-call limit enforced by the host; the page's own timers use `signal` instead.
  timeoutMs?: number
}

export interface HttpResponse {
  status: number
  statusText: string
  // The URL after redirects.
  url: string
  // In the order received; repeated names stay apart.
  headers: HeaderList
  // Every Set-Cookie value on its own.
  setCookies: string[]
  // Decoded as UTF-8 by the host: invalid sequences become U+FFFD, a leading byte-order mark
  // is dropped.
  text(signal?: AbortSignal): Promise<string>
  bytes(signal?: AbortSignal): Promise<Uint8Array>
  // Text when the body is valid UTF-8 (a leading byte-order mark dropped), else its bytes.
  utf8(signal?: AbortSignal): Promise<string | Uint8Array>
  // Frees the body without reading it. Safe to call more than once, also after a read.
  release(): Promise<void>
}

export const ABORTED_PREFIX = 'Request was cancelled'
export const TIMED_OUT_PREFIX = 'Request timed out'

type WirePart =
  | { name: string; value: string }
  | { name: string; fileName: string; contentType: string | null; base64: string }

type WireBody =
  | { kind: 'text'; text: string }
  | { kind: 'bytes'; base64: string }
  | { kind: 'multipart'; parts: WirePart[] }

interface WireRequest {
  method: string
  url: string
  headers: HeaderList
  body: WireBody | null
  acceptInvalidCerts: boolean
  timeoutMs: number | null
}

interface WireHead {
  status: number
  statusText: string
  url: string
  headers: HeaderList
  setCookies: string[]
}

export function toBase64(bytes: Uint8Array): string {
  let binary = ''
  const chunk = 0x8000
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk))
  }
  return btoa(binary)
}

export function fromBase64(text: string): Uint8Array {
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

function wireBody(body: RequestBody | null | undefined): WireBody | null {
  if (!body) return null
  switch (body.kind) {
    case 'text':
      return body
    case 'bytes':
      return { kind: 'bytes', base64: toBase64(body.bytes) }
    case 'multipart':
      return {
        kind: 'multipart',
        parts: body.parts.map((part) =>
          'bytes' in part
            ? {
                name: part.name,
                fileName: part.fileName,
                contentType: part.contentType ?? null,
                base64: toBase64(part.bytes),
              }
            : { name: part.name, value: part.value },
        ),
      }
  }
}

// The page's own abort ends the call with the same text as the host's cancel.
const abortError = (): string => ABORTED_PREFIX

// Runs `work` unless `signal` fires first; a firing signal cancels the host side with `cancel`.
function underSignal<T>(
  signal: AbortSignal | undefined,
  cancel: () => void,
  work: Promise<T>,
): Promise<T> {
  if (!signal) return work
  if (signal.aborted) {
    // The host still answers the call it was given; nobody waits for that answer.
    work.catch(() => {})
    cancel()
    return Promise.reject(abortError())
  }
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => {
      cancel()
      reject(abortError())
    }
    signal.addEventListener('abort', onAbort, { once: true })
    work.then(
      (value) => {
        signal.removeEventListener('abort', onAbort)
        resolve(value)
      },
      (error: unknown) => {
        signal.removeEventListener('abort', onAbort)
        reject(error)
      },
    )
  })
}

export async function send(request: HttpRequest, signal?: AbortSignal): Promise<HttpResponse> {
  if (signal?.aborted) throw abortError()
  const wire: WireRequest = {
    method: request.method,
    url: request.url,
    headers: request.headers,
    body: wireBody(request.body),
    acceptInvalidCerts: request.acceptInvalidCerts === true,
    timeoutMs: request.timeoutMs ?? null,
  }
  const { rid } = await call<{ rid: number }>('http.fetch', { request: wire })
  const cancel = () => void call('http.fetch_cancel', { rid }).catch(() => {})
  if (signal?.aborted) {
    cancel()
    throw abortError()
  }
  const head = await underSignal(signal, cancel, call<WireHead>('http.fetch_send', { rid }))
  let released = false
  const release = async () => {
    if (released) return
    released = true
    await call('http.fetch_cancel_body', { rid }).catch(() => {})
  }
  const read = <T = string>(as: 'text' | 'bytes' | 'utf-8', readSignal?: AbortSignal) => {
    released = true
    return underSignal(readSignal, cancel, call<T>('http.fetch_read_body', { rid, as }))
  }
  return {
    ...head,
    text: (readSignal) => read('text', readSignal),
    bytes: async (readSignal) => fromBase64(await read('bytes', readSignal)),
    utf8: async (readSignal) => {
      const body = await read<string | { bytes: string }>('utf-8', readSignal)
      return typeof body === 'string' ? body : fromBase64(body.bytes)
    },
    release,
  }
}

// Forgets every cookie the host keeps for `origin` ("scheme://host:port"), in memory and in its
// cookie file, so that a session it held does not come back on the next call or run.
export async function clearCookies(origin: string): Promise<void> {
  await call('http.clear_cookies', { origin })
}

// The Cookie header the host's cookie store would send with a request to `url` now: "a=1; b=2",
// or "" when it holds none for it.
export function cookieHeader(url: string): Promise<string> {
  return call<string>('http.cookie_header', { url })
}
