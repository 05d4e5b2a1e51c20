import { describe, expect, it } from 'vitest'
import {
  bodyReadMode,
  classifyFailure,
  decodeBody,
  responseHeaders,
  TIMED_OUT_MESSAGE,
  utf8Length,
} from './sending'

describe('classifyFailure', () => {
  const base = { method: 'GET', displayUrl: 'http://app.test/x?token=s', timedOut: false }
  it.each<[string, string, boolean, string, string, 'WARN' | 'ERROR']>([
    [
      'the timer wins over any text',
      'Request was cancelled',
      true,
      TIMED_OUT_MESSAGE,
      'Request timed out',
      'WARN',
    ],
    [
      'refused before certificate',
      'Connection refused (certificate)',
      false,
      'Connection refused — is the server running?',
      'Connection refused',
      'ERROR',
    ],
    [
      'certificate',
      'invalid peer certificate: UnknownIssuer',
      false,
      "SSL certificate error — check your local dev server's certificate configuration.",
      'SSL certificate error',
      'ERROR',
    ],
    [
      'send failure names the URL in parentheses, redacted in the log',
      'error sending request for url (http://app.test/y?api_key=k): dns error: no such host',
      false,
      'Could not reach http://app.test/y?api_key=k — check the URL and ensure the server is running.',
      'Request failed [GET http://app.test/y?api_key=[REDACTED]]: error sending request for url (http://app.test/y?api_key=[REDACTED]): dns error: no such host',
      'ERROR',
    ],
    [
      'empty parentheses fall back to the URL',
      'error sending request for url () x',
      false,
      'Could not reach http://app.test/x?token=s — check the URL and ensure the server is running.',
      'Request failed [GET http://app.test/x?token=[REDACTED]]: error sending request for url () x',
      'ERROR',
    ],
    [
      'dns',
      'dns error: failed to lookup address',
      false,
      'DNS resolution failed — the hostname could not be resolved.',
      'DNS error: dns error: failed to lookup address',
      'ERROR',
    ],
    [
      'resolve',
      'could not resolve host',
      false,
      'DNS resolution failed — the hostname could not be resolved.',
      'DNS error: could not resolve host',
      'ERROR',
    ],
    [
      'letter case counts',
      'CONNECTION REFUSED',
      false,
      'CONNECTION REFUSED',
      'Request failed [GET http://app.test/x?token=[REDACTED]]: CONNECTION REFUSED',
      'ERROR',
    ],
    [
      'a Cancel is the last row',
      'Request was cancelled',
      false,
      'Request was cancelled',
      'Request failed [GET http://app.test/x?token=[REDACTED]]: Request was cancelled',
      'ERROR',
    ],
  ])('%s', (_label, text, timedOut, sendError, message, level) => {
    const outcome = classifyFailure({ ...base, text, timedOut })
    expect(outcome).toMatchObject({ sendError, message, level })
  })

  it('adds the cause to the log line', () => {
    expect(classifyFailure({ ...base, text: 'boom', cause: 'inner' }).message).toBe(
      'Request failed [GET http://app.test/x?token=[REDACTED]]: boom | cause=inner',
    )
  })
})

describe('response record pieces', () => {
  it('keeps every header line in the order received, repeated names apart, names in lower case', () => {
    expect(
      responseHeaders([
        ['X-B', '1'],
        ['Content-Type', 'text/plain'],
        ['x-b', '2'],
        ['Set-Cookie', 'a=1'],
        ['Set-Cookie', 'b=2'],
      ]),
    ).toEqual([
      ['x-b', '1'],
      ['content-type', 'text/plain'],
      ['x-b', '2'],
      ['set-cookie', 'a=1'],
      ['set-cookie', 'b=2'],
    ])
  })

  it.each<[string, number[], string, number]>([
    ['empty', [], '', 0],
    ['a byte-order mark is dropped', [0xef, 0xbb, 0xbf, 0x61], 'a', 1],
    ['each invalid byte becomes U+FFFD of 3 bytes', [0x61, 0xff, 0xfe], 'a\uFFFD\uFFFD', 7],
    ['multi-byte text', [...new TextEncoder().encode('é€')], 'é€', 5],
  ])('decodes %s', (_label, bytes, body, size) => {
    expect(decodeBody(new Uint8Array(bytes))).toEqual({ body, size })
  })

  it.each([
    '',
    'a',
    'é€',
    '😀 x',
    '\uD83D',
    'a\uDE00b',
    '\uDE00\uD83D',
    '\uD83D\uD83D\uDE00',
    'x'.repeat(70000) + 'ÿ',
  ])('counts the UTF-8 length of %j as the encoder does', (text) => {
    expect(utf8Length(text)).toBe(new TextEncoder().encode(text).length)
  })

  it.each<[string, 'text' | 'bytes']>([
    ['text/plain', 'text'],
    ['text/html; charset=utf-8', 'text'],
    ['Text/CSV; Charset=UTF8', 'text'],
    ['application/json', 'text'],
    ['application/vnd.api+json', 'text'],
    ['application/xml; charset="utf-8"', 'text'],
    ['image/svg+xml', 'text'],
    ['application/javascript', 'text'],
    ['application/x-www-form-urlencoded', 'text'],
    ['text/plain; format=flowed; charset=utf-8', 'text'],
    ['text/plain; charset=windows-1252', 'bytes'],
    ['application/json; charset=utf-16', 'bytes'],
    ['application/octet-stream', 'bytes'],
    ['image/png', 'bytes'],
    ['application/pdf', 'bytes'],
    ['application/jsonp', 'bytes'],
    ['', 'bytes'],
  ])('reads a %j body as %s', (contentType, mode) => {
    expect(bodyReadMode(contentType)).toBe(mode)
  })
})
