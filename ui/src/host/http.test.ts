// The page side of the host's HTTP client against a fake host that keeps transfers the way
// the native facility does: the wire form of each request, the two phases, and abort signals
// in every phase.
import { beforeEach, describe, expect, it, vi } from 'vitest'

type Call = { operation: string; args: Record<string, unknown> }
type Deferred = { resolve: (value: unknown) => void; reject: (reason: unknown) => void }

const host = vi.hoisted(() => ({
  calls: [] as Call[],
  // Answers per operation; a function gets the call's arguments, a pending one waits.
  answers: new Map<string, (args: Record<string, unknown>) => unknown>(),
  waiting: new Map<string, Deferred>(),
}))

vi.mock('./bridge', () => ({
  call: (operation: string, args: Record<string, unknown> = {}) => {
    host.calls.push({ operation, args })
    const answer = host.answers.get(operation)
    if (answer) {
      try {
        return Promise.resolve(answer(args))
      } catch (error) {
        return Promise.reject(error)
      }
    }
    return new Promise((resolve, reject) => host.waiting.set(operation, { resolve, reject }))
  },
}))

import { ABORTED_PREFIX, clearCookies, fromBase64, send, toBase64, type HttpRequest } from './http'

const head = {
  status: 201,
  statusText: 'Created',
  url: 'http://127.0.0.1:8000/final',
  headers: [
    ['x-b', '1'],
    ['set-cookie', 'a=1'],
    ['x-a', '2'],
  ],
  setCookies: ['a=1'],
}

const operations = () => host.calls.map((c) => c.operation)
const argsOf = (operation: string) => host.calls.find((c) => c.operation === operation)?.args

// Lets the awaited calls inside `send` move on.
const settle = () => new Promise((r) => setTimeout(r, 0))

beforeEach(() => {
  host.calls = []
  host.answers.clear()
  host.waiting.clear()
  host.answers.set('http.fetch', () => ({ rid: 7 }))
  host.answers.set('http.fetch_send', () => head)
  host.answers.set('http.fetch_cancel', () => null)
  host.answers.set('http.fetch_cancel_body', () => null)
})

describe('the wire', () => {
  const bytes = new Uint8Array([0, 1, 13, 10, 255, 128])
  const textWithOptions = {
    method: 'POST',
    url: 'https://x/',
    headers: [] as [string, string][],
    body: { kind: 'text' as const, text: '{"a":1}' },
    acceptInvalidCerts: true,
    timeoutMs: 2500,
  }
  const cases: [string, HttpRequest, Record<string, unknown>][] = [
    [
      'no body, defaults',
      { method: 'GET', url: 'http://x/', headers: [['Accept', 'application/json']] },
      {
        method: 'GET',
        url: 'http://x/',
        headers: [['Accept', 'application/json']],
        body: null,
        acceptInvalidCerts: false,
        timeoutMs: null,
      },
    ],
    // A text body and the per-call options go out as they were given.
    ['text, with the per-call options', textWithOptions, textWithOptions],
    [
      'bytes as base64',
      { method: 'PUT', url: 'http://x/', headers: [], body: { kind: 'bytes', bytes } },
      { body: { kind: 'bytes', base64: 'AAENCv+A' } },
    ],
    [
      'multipart with text and file parts',
      {
        method: 'POST',
        url: 'http://x/',
        headers: [],
        body: {
          kind: 'multipart',
          parts: [
            { name: 'title', value: 'hi' },
            { name: 'f', fileName: 'a.bin', contentType: 'image/png', bytes },
            { name: 'g', fileName: 'b.bin', bytes: new Uint8Array() },
          ],
        },
      },
      {
        body: {
          kind: 'multipart',
          parts: [
            { name: 'title', value: 'hi' },
            { name: 'f', fileName: 'a.bin', contentType: 'image/png', base64: 'AAENCv+A' },
            { name: 'g', fileName: 'b.bin', contentType: null, base64: '' },
          ],
        },
      },
    ],
  ]
  it.each(cases)('sends %s', async (_name, request, expected) => {
    await send(request)
    expect(argsOf('http.fetch')?.request).toMatchObject(expected)
  })

  it('answers the head and reads the body of its own transfer', async () => {
    host.answers.set('http.fetch_read_body', (args) => (args.as === 'text' ? 'héllo' : 'AAH/'))
    const response = await send({ method: 'GET', url: 'http://x/', headers: [] })
    expect(response).toMatchObject(head)
    expect(argsOf('http.fetch_send')).toEqual({ rid: 7 })
    await expect(response.text()).resolves.toBe('héllo')
    expect(argsOf('http.fetch_read_body')).toEqual({ rid: 7, as: 'text' })
    await expect(response.bytes()).resolves.toEqual(new Uint8Array([0, 1, 255]))
    // A read body needs no release.
    await response.release()
    expect(operations()).not.toContain('http.fetch_cancel_body')
  })

  it.each<[string, unknown, string | Uint8Array]>([
    ['valid UTF-8 as its text', 'héllo', 'héllo'],
    ['anything else as its bytes', { bytes: 'AAH/' }, new Uint8Array([0, 1, 255])],
  ])('reads a body in UTF-8 mode: %s', async (_name, answered, body) => {
    host.answers.set('http.fetch_read_body', () => answered)
    const response = await send({ method: 'GET', url: 'http://x/', headers: [] })
    await expect(response.utf8()).resolves.toEqual(body)
    expect(argsOf('http.fetch_read_body')).toEqual({ rid: 7, as: 'utf-8' })
  })

  it('releases an unread body once, however often it is asked', async () => {
    const response = await send({ method: 'GET', url: 'http://x/', headers: [] })
    await response.release()
    await response.release()
    expect(operations().filter((o) => o === 'http.fetch_cancel_body')).toEqual([
      'http.fetch_cancel_body',
    ])
    expect(argsOf('http.fetch_cancel_body')).toEqual({ rid: 7 })
  })

  it('hands the host failure text on unchanged', async () => {
    host.answers.set('http.fetch_send', () => {
      throw 'error sending request for url (http://x/): Connection refused'
    })
    await expect(send({ method: 'GET', url: 'http://x/', headers: [] })).rejects.toBe(
      'error sending request for url (http://x/): Connection refused',
    )
  })
})

describe('clearing cookies', () => {
  it('names the one origin to the host and hands its failure on', async () => {
    host.answers.set('http.clear_cookies', () => null)
    await clearCookies('https://shop.test:443')
    expect(host.calls).toEqual([
      { operation: 'http.clear_cookies', args: { origin: 'https://shop.test:443' } },
    ])
    host.answers.set('http.clear_cookies', () => {
      throw 'Failed to write the cookie file: read-only file system'
    })
    await expect(clearCookies('http://shop.test:80')).rejects.toBe(
      'Failed to write the cookie file: read-only file system',
    )
  })
})

describe('abort signals', () => {
  it('sends nothing for a signal that has already fired', async () => {
    const controller = new AbortController()
    controller.abort()
    await expect(
      send({ method: 'GET', url: 'http://x/', headers: [] }, controller.signal),
    ).rejects.toBe(ABORTED_PREFIX)
    expect(host.calls).toEqual([])
  })

  it('cancels the transfer while it waits for the head', async () => {
    host.answers.delete('http.fetch_send')
    const controller = new AbortController()
    const sent = send({ method: 'GET', url: 'http://x/', headers: [] }, controller.signal)
    await settle()
    expect(operations()).toEqual(['http.fetch', 'http.fetch_send'])
    controller.abort()
    await expect(sent).rejects.toBe(ABORTED_PREFIX)
    expect(argsOf('http.fetch_cancel')).toEqual({ rid: 7 })
    // The host's own answer to the cancelled call arrives later and goes nowhere.
    host.waiting.get('http.fetch_send')!.reject(`${ABORTED_PREFIX}`)
    await settle()
  })

  it('cancels when the signal fires between starting the transfer and its head', async () => {
    const controller = new AbortController()
    let started!: () => void
    host.answers.set('http.fetch', () => new Promise((r) => (started = () => r({ rid: 9 }))))
    const sent = send({ method: 'GET', url: 'http://x/', headers: [] }, controller.signal)
    await settle()
    controller.abort()
    started()
    await expect(sent).rejects.toBe(ABORTED_PREFIX)
    expect(argsOf('http.fetch_cancel')).toEqual({ rid: 9 })
    expect(operations()).not.toContain('http.fetch_send')
  })

  it('cancels a body read, also one whose signal fired before the read began', async () => {
    const response = await send({ method: 'GET', url: 'http://x/', headers: [] })
    const controller = new AbortController()
    const reading = response.text(controller.signal)
    await settle()
    controller.abort()
    await expect(reading).rejects.toBe(ABORTED_PREFIX)
    expect(argsOf('http.fetch_cancel')).toEqual({ rid: 7 })
    host.waiting.get('http.fetch_read_body')!.reject(ABORTED_PREFIX)

    const fired = new AbortController()
    fired.abort()
    const unhandled = vi.fn()
    process.on('unhandledRejection', unhandled)
    await expect(response.bytes(fired.signal)).rejects.toBe(ABORTED_PREFIX)
    host.waiting.get('http.fetch_read_body')!.reject(ABORTED_PREFIX)
    await settle()
    process.off('unhandledRejection', unhandled)
    expect(unhandled).not.toHaveBeenCalled()
  })
})

describe('base64', () => {
  it('round-trips every byte value, also past one conversion chunk', () => {
    const bytes = new Uint8Array(0x8000 * 2 + 5).map((_, i) => (i * 7) % 256)
    expect(Buffer.from(fromBase64(toBase64(bytes))).equals(Buffer.from(bytes))).toBe(true)
    expect(toBase64(new Uint8Array([0xff, 0xfe]))).toBe('//4=')
    expect(toBase64(new Uint8Array())).toBe('')
  })
})
