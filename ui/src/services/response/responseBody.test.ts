import { describe, expect, it } from 'vitest'
import {
  bodyKind,
  contentTypeLabel,
  contentTypeOf,
  cookiesText,
  headersText,
  LARGE_BODY_CHARS,
  parseCookie,
  prettyBody,
  sizeText,
  statusTone,
} from './responseBody'

describe('kind and label of a body', () => {
  it.each([
    ['application/json', 'json', 'JSON'],
    ['application/json; charset=utf-8', 'json', 'JSON'],
    ['Application/JSON', 'text', 'JSON'],
    ['application/problem+json', 'text', 'PROBLEM+JSON'],
    ['application/vnd.api+json; charset=utf-8', 'text', 'VND.API+JSON'],
    ['text/html; charset=UTF-8', 'html', 'HTML'],
    ['TEXT/HTML', 'text', 'HTML'],
    ['text/xml', 'xml', 'XML'],
    ['Application/XML; charset=utf-8', 'xml', 'XML'],
    ['application/rss+xml', 'xml', 'RSS+XML'],
    ['Application/Atom+XML; charset=utf-8', 'xml', 'ATOM+XML'],
    ['application/soap+xml;charset=utf-8', 'xml', 'SOAP+XML'],
    ['image/svg+xml', 'text', 'SVG+XML'],
    ['text/plain; charset=utf-8', 'text', 'Text'],
    ['text/css', 'text', 'CSS'],
    ['application/javascript', 'text', 'JS'],
    ['text/javascript; charset=utf-8', 'text', 'JS'],
    ['image/png', 'text', 'PNG'],
    ['text/csv ; header=present', 'text', 'CSV'],
    ['octet', 'text', 'OCTET'],
    ['', 'text', null],
  ])('%j is a %s body labelled %j', (contentType, kind, label) => {
    expect(bodyKind(contentType)).toBe(kind)
    expect(contentTypeLabel(contentType)).toBe(label)
  })

  it('takes JSON before HTML and HTML before XML when a value names several', () => {
    expect(bodyKind('text/html, application/json')).toBe('json')
    expect(bodyKind('text/xml, text/html')).toBe('html')
  })
})

describe('the content type of an answer', () => {
  it.each<[string, [string, string][], string]>([
    ['none', [['x-a', '1']], ''],
    [
      'one line',
      [
        ['content-type', 'text/html'],
        ['x-a', '1'],
      ],
      'text/html',
    ],
    // Lines of one field join into its value, as a map of headers would hold it.
    [
      'repeated lines',
      [
        ['content-type', 'text/plain'],
        ['x-a', '1'],
        ['content-type', 'application/json'],
      ],
      'text/plain, application/json',
    ],
  ])('%s', (_label, headers, value) => {
    expect(contentTypeOf({ headers })).toBe(value)
  })
})

describe('size text', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [6 * 1024 * 1024 + 100_000, '6.1 MB'],
  ])('%i bytes read %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text)
  })
})

describe('status tone', () => {
  it.each([
    [200, 'success'],
    [204, 'success'],
    [299, 'success'],
    [302, 'error'],
    [199, 'error'],
    [404, 'warning'],
    [419, 'warning'],
    [503, 'error'],
  ])('%i shows %s colours', (status, tone) => {
    expect(statusTone(status)).toBe(tone)
  })
})

describe('cookie reading', () => {
  const none = { domain: '', path: '', expires: '', sameSite: '', httpOnly: false, secure: false }
  it.each([
    [
      'sid=abc; Path=/; HttpOnly; SameSite=Lax',
      { ...none, name: 'sid', value: 'abc', path: '/', httpOnly: true, sameSite: 'Lax' },
    ],
    ['flag', { ...none, name: 'flag', value: '' }],
    ['token=a=b==; Secure', { ...none, name: 'token', value: 'a=b==', secure: true }],
    [
      'XSRF-TOKEN=eyJ; expires=Tue, 15 Dec 2026 14:00:00 GMT; Max-Age=7200; DOMAIN=.Example.test; path=/app; secure; httponly',
      {
        ...none,
        name: 'XSRF-TOKEN',
        value: 'eyJ',
        expires: 'Tue, 15 Dec 2026 14:00:00 GMT',
        domain: '.Example.test',
        path: '/app',
        secure: true,
        httpOnly: true,
      },
    ],
    // Every ";" ends a part, whatever blanks follow it; names and values lose their blanks.
    ['sid=1;Secure;HttpOnly', { ...none, name: 'sid', value: '1', secure: true, httpOnly: true }],
    ['a=1;Path=/', { ...none, name: 'a', value: '1', path: '/' }],
    [
      ' sid = 1 ;  Path = /app ;\tDOMAIN=x.test ;secure  ',
      { ...none, name: 'sid', value: '1', path: '/app', domain: 'x.test', secure: true },
    ],
    [
      'a=1;;Expires=Wed, 16 Dec 2026 10:00:00 GMT;SameSite=Strict',
      {
        ...none,
        name: 'a',
        value: '1',
        expires: 'Wed, 16 Dec 2026 10:00:00 GMT',
        sameSite: 'Strict',
      },
    ],
    // A flag is known by its name; a value given to it does not hide it.
    [
      'a=1; Secure=yes; HttpOnly=',
      { ...none, name: 'a', value: '1', secure: true, httpOnly: true },
    ],
    // Flags are exact words; a look-alike is ignored.
    ['a=1; HttpOnlyish; Securely', { ...none, name: 'a', value: '1' }],
    ['=empty-name', { ...none, name: '', value: 'empty-name' }],
    // Only SP and HTAB are blanks: a no-break space or another Unicode space is part of the text.
    ['a=1; \u00a0Secure; HttpOnly\u2003', { ...none, name: 'a', value: '1' }],
    [
      '\u00a0sid=\u00a01\u3000; Path=\u00a0/',
      { ...none, name: '\u00a0sid', value: '\u00a01\u3000', path: '\u00a0/' },
    ],
    ['a=1;\t\tSecure\t', { ...none, name: 'a', value: '1', secure: true }],
  ])('%j', (header, cookie) => {
    expect(parseCookie(header)).toEqual(cookie)
  })
})

describe('copied texts', () => {
  it('writes one line per header line, repeated names included, and the cookies as received', () => {
    expect(
      headersText([
        ['content-type', 'application/json'],
        ['set-cookie', 'a=1'],
        ['x-a', 'b: c'],
        ['set-cookie', 'b=2'],
      ]),
    ).toBe('content-type: application/json\nset-cookie: a=1\nx-a: b: c\nset-cookie: b=2')
    expect(headersText([])).toBe('')
    expect(cookiesText(['a=1; Path=/', 'b=2'])).toBe('a=1; Path=/\nb=2')
  })
})

describe('pretty body', () => {
  it.each([
    [
      'json',
      '{"id":12345678901234567890,"price":1.0}',
      '{\n  "id": 12345678901234567890,\n  "price": 1.0\n}',
    ],
    ['json', '{"broken":', '{"broken":'],
    ['html', '<p>{"a":1}</p>', '<p>{"a":1}</p>'],
    ['text', '{"a":1}', '{"a":1}'],
  ] as const)('a %s body %j', (kind, body, shown) => {
    expect(prettyBody(kind, body)).toBe(shown)
  })

  it('leaves a JSON body too large for the viewer as it came', () => {
    const body = `{"pad":"${'x'.repeat(LARGE_BODY_CHARS)}"}`
    expect(prettyBody('json', body)).toBe(body)
  })
})
