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
      'a URL the HTTP client cannot parse is named as the cause, not the server',
      'error sending request for url (http://app.test/a b?page=2): the URL holds blanks or control characters',
      false,
      'Could not send the request — the URL holds blanks or control characters (http://app.test/a b?page=2).',
      'Request failed [GET http://app.test/a b?page=2]: error sending request for url (http://app.test/a b?page=2): the URL holds blanks or control characters',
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
    ['a byte-order mark is dropped, and counted', [0xef, 0xbb, 0xbf, 0x61], 'a', 4],
    ['multi-byte text', [...new TextEncoder().encode('é€')], 'é€', 5],
  ])('decodes %s', (_label, bytes, body, size) => {
    expect(decodeBody(new Uint8Array(bytes))).toEqual({ body, size })
  })

  const latin1 = [0x63, 0x61, 0x66, 0xe9, 0x20, 0xe8]
  const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00]
  // The size is the bytes received, whatever the text they decode to.
  it.each<
    [string, string, number[], { body: string; size: number; binary?: true; undecodable?: number }]
  >([
    [
      'Latin-1 in its declared charset',
      'text/plain; charset=ISO-8859-1',
      latin1,
      { body: 'café è', size: 6 },
    ],
    [
      'a quoted charset label in capitals',
      'text/html; Charset="Windows-1252"',
      latin1,
      { body: 'café è', size: 6 },
    ],
    [
      'UTF-16 named by its byte-order mark over the header',
      'text/plain; charset=iso-8859-1',
      [0xff, 0xfe, 0x61, 0x00, 0xe9, 0x00],
      { body: 'aé', size: 6 },
    ],
    [
      'big-endian UTF-16 by its byte-order mark',
      'application/json',
      [0xfe, 0xff, 0x00, 0x7b, 0x00, 0x7d],
      { body: '{}', size: 6 },
    ],
    [
      'a label the decoder does not know, read as UTF-8',
      'text/plain; charset=x-unknown',
      [0xc3, 0xa9],
      { body: 'é', size: 2 },
    ],
    ['no content type, valid UTF-8', '', [0x61, 0xc3, 0xa9], { body: 'aé', size: 3 }],
    [
      'an SVG image, which is XML text',
      'image/svg+xml',
      [0x3c, 0x73, 0x2f, 0x3e],
      { body: '<s/>', size: 4 },
    ],
    // A text type keeps its good text, each byte its charset cannot decode shown as U+FFFD.
    [
      'bytes that are no UTF-8 in a text type',
      'text/plain; charset=utf-8',
      [0x61, 0xff, 0xfe],
      { body: 'a\uFFFD\uFFFD', size: 3, undecodable: 2 },
    ],
    [
      'one stray byte in JSON',
      'application/json',
      [0x5b, 0x22, 0x80, 0x22, 0x5d],
      { body: '["\uFFFD"]', size: 5, undecodable: 1 },
    ],
    [
      'bytes that are no UTF-8 in XML',
      'application/rss+xml',
      [0x3c, 0x78, 0x2f, 0x3e, 0xc0],
      { body: '<x/>\uFFFD', size: 5, undecodable: 1 },
    ],
    [
      'no content type and bytes that are no UTF-8',
      '',
      [0x61, 0x80],
      { body: '', size: 2, binary: true },
    ],
    [
      'bytes that are no Shift_JIS',
      'text/plain; charset=shift_jis',
      [0x82],
      { body: '\uFFFD', size: 1, undecodable: 1 },
    ],
    ['an image', 'image/png', png, { body: '', size: 9, binary: true }],
    [
      'an image whose bytes happen to be ASCII',
      'image/x-icon',
      [0x61, 0x62],
      { body: '', size: 2, binary: true },
    ],
    [
      'application/octet-stream',
      'application/octet-stream',
      [0x61],
      { body: '', size: 1, binary: true },
    ],
    ['a font', 'font/woff2', [0x77, 0x4f, 0x46, 0x32], { body: '', size: 4, binary: true }],
    // A type that is not text is told by its name, whatever its bytes.
    [
      'a ZIP archive',
      'application/zip',
      [0x50, 0x4b, 0x03, 0x04],
      { body: '', size: 4, binary: true },
    ],
    ['a PDF', 'application/pdf', [0x25, 0x50, 0x44, 0x46], { body: '', size: 4, binary: true }],
    [
      'a type the page does not know, in ASCII',
      'application/x-custom; charset=utf-8',
      [0x61, 0x62],
      { body: '', size: 2, binary: true },
    ],
    ['YAML', 'application/yaml', [0x61, 0x3a, 0x20, 0x31], { body: 'a: 1', size: 4 }],
    ['newline-delimited JSON', 'application/x-ndjson', [0x7b, 0x7d], { body: '{}', size: 2 }],
    ['a form', 'application/x-www-form-urlencoded', [0x61, 0x3d, 0x31], { body: 'a=1', size: 3 }],
    [
      'JavaScript',
      'application/javascript',
      [0x31, 0xff],
      { body: '1\uFFFD', size: 2, undecodable: 1 },
    ],
  ])('decodes %s', (_label, contentType, bytes, decoded) => {
    expect(decodeBody(new Uint8Array(bytes), contentType)).toEqual(decoded)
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
