import { describe, expect, it } from 'vitest'
import type { BodyField } from '../../host/commands'
import {
  bodyJson,
  buildBodyObject,
  buildMultipartParts,
  buildUrl,
  convertBodyValues,
  formEncode,
  headerLines,
  invalidNumberFields,
  jsonNumberText,
  missingPathParameters,
  missingRequiredFields,
  queryKey,
  queryString,
  toBracketKey,
  unflattenDottedKeys,
  withQuery,
  type KeyValueRow,
} from './requestBuilding'

const field = (
  name: string,
  field_type = 'string',
  required = false,
  source = 'validated',
): BodyField => ({
  name,
  field_type,
  required,
  rules_raw: '',
  source,
})

describe('buildUrl', () => {
  it.each<[string, string, string, Record<string, string>, string]>([
    // An optional parameter left empty takes its segment with it.
    [
      'optional left empty',
      'http://localhost:8000/',
      'api/users/{user}/posts/{post?}',
      { user: '7', post: '' },
      'http://localhost:8000/api/users/7/posts',
    ],
    [
      'optionals left empty inside the path',
      'http://a.test',
      'shop/{a?}/{b?}/list',
      { a: '', b: '' },
      'http://a.test/shop/list',
    ],
    [
      'an optional that is part of a segment leaves the rest',
      'http://a.test',
      'report-{year?}.csv',
      { year: '' },
      'http://a.test/report-.csv',
    ],
    [
      'required left empty stays a placeholder',
      'http://a.test',
      'users/{user}',
      { user: '' },
      'http://a.test/users/{user}',
    ],
    [
      '"$&" and "$1" are literal, a backtick encoded',
      'http://a.test',
      'q/{a}/{b}',
      { a: '$&', b: '$1$`' },
      'http://a.test/q/$&/$1$%60',
    ],
    [
      'a slash is not encoded, a blank is',
      'http://a.test',
      'files/{path}',
      { path: 'docs/a b.txt' },
      'http://a.test/files/docs/a%20b.txt',
    ],
    [
      'what would end the path is encoded, a value typed encoded is kept',
      'http://a.test',
      'f/{p}',
      { p: 'a?b#c%20' },
      'http://a.test/f/a%3Fb%23c%20',
    ],
    [
      'a "%" that starts no valid escape is encoded',
      'http://a.test',
      'f/{p}',
      { p: '100%/%zz/%4/%%41/%e9' },
      'http://a.test/f/100%25/%25zz/%254/%25%41/%e9',
    ],
    [
      'dot segments of a value are encoded, dots inside a segment stay',
      'http://a.test',
      'files/{path}',
      { path: '../../orders/./a..b/.../.env' },
      'http://a.test/files/%2E%2E/%2E%2E/orders/%2E/a..b/.../.env',
    ],
    [
      'a value that is only a dot segment',
      'http://a.test',
      'files/{path}/raw',
      { path: '..' },
      'http://a.test/files/%2E%2E/raw',
    ],
    [
      'controls, quotes and brackets are encoded',
      'http://a.test',
      'f/{p}',
      { p: '\t"<>`{}|\\^[]' },
      'http://a.test/f/%09%22%3C%3E%60%7B%7D%7C%5C%5E%5B%5D',
    ],
    [
      'letters outside ASCII go as UTF-8',
      'http://a.test',
      'f/{p}',
      { p: 'café 😀' },
      'http://a.test/f/caf%C3%A9%20%F0%9F%98%80',
    ],
    [
      'the path characters RFC 3986 allows stay',
      'http://a.test',
      'f/{p}',
      { p: "a-._~!$&'()*+,;=:@b" },
      "http://a.test/f/a-._~!$&'()*+,;=:@b",
    ],
    [
      'an optional parameter is encoded too',
      'http://a.test',
      'f/{p?}',
      { p: 'a b' },
      'http://a.test/f/a%20b',
    ],
    ['only one trailing slash is dropped', 'http://a.test//', '/x', {}, 'http://a.test//x'],
    ['a URI without leading slash gets one', 'http://a.test', 'x', {}, 'http://a.test/x'],
    [
      'only the first occurrence is filled',
      'http://a.test',
      '{id}/{id}',
      { id: '1' },
      'http://a.test/1/{id}',
    ],
    ['a name without entry stays', 'http://a.test', '{a}/{b?}', { a: '1' }, 'http://a.test/1/{b?}'],
    ['an empty base', '', 'api', {}, '/api'],
  ])('%s', (_label, base, uri, params, expected) => {
    expect(buildUrl(base, uri, params)).toBe(expected)
  })

  it.each<[string, string, Record<string, string>, string[]]>([
    ['an empty required one', 'products/{product}', { product: '' }, ['product']],
    ['one without entry', 'a/{a}/b/{b}', { a: '1' }, ['b']],
    ['optionals are never missing', 'a/{a?}', { a: '' }, []],
    ['a blank is a value', 'a/{a}', { a: ' ' }, []],
    ['each name once, in path order', '{b}/{a}/{b}', {}, ['b', 'a']],
  ])('path parameters without value: %s', (_label, uri, params, missing) => {
    expect(missingPathParameters(uri, params)).toEqual(missing)
  })
})

describe('path value encoding, over generated values', () => {
  // A small seeded generator, so that a failure comes back the same on every run.
  function random(seed: number): () => number {
    let state = seed >>> 0
    return () => {
      state = (state * 1664525 + 1013904223) >>> 0
      return state / 2 ** 32
    }
  }
  const PIECES = [
    '.',
    '..',
    '/',
    '%',
    '%2',
    '%20',
    '%2e',
    '%zz',
    '%C3%A9',
    'a',
    'Z9',
    ' ',
    '?',
    '#',
    '&',
    '+',
    '~',
    'é',
    '😀',
    '\u0000',
    '\t',
    '[',
    '"',
    '\ud800',
  ]
  const values = (count: number): string[] => {
    const next = random(39)
    return Array.from({ length: count }, () => {
      let value = ''
      const length = Math.floor(next() * 9)
      for (let i = 0; i < length; i++) value += PIECES[Math.floor(next() * PIECES.length)]
      return value
    })
  }
  // The bytes a value stands for: a valid escape as its byte, everything else as UTF-8.
  function typedBytes(value: string): number[] {
    const bytes: number[] = []
    for (let at = 0; at < value.length;) {
      if (/^%[0-9A-Fa-f]{2}/.test(value.slice(at, at + 3))) {
        bytes.push(parseInt(value.slice(at + 1, at + 3), 16))
        at += 3
        continue
      }
      const char = String.fromCodePoint(value.codePointAt(at) ?? 0)
      bytes.push(...new TextEncoder().encode(char))
      at += char.length
    }
    return bytes
  }

  it('keeps each value in its own place and stands for the bytes typed', () => {
    for (const value of values(5000)) {
      const url = buildUrl('http://a.test', 'files/{path}/raw', { path: value })
      if (value === '') continue
      expect(url.startsWith('http://a.test/files/') && url.endsWith('/raw'), value).toBe(true)
      const sent = url.slice('http://a.test/files/'.length, -'/raw'.length)
      // Only characters a path carries as they are; "%" only as the start of an escape.
      expect(sent, value).toMatch(/^([A-Za-z0-9\-._~!$&'()*+,;=:@/]|%[0-9A-Fa-f]{2})*$/)
      const segments = sent.split('/')
      expect(segments, value).toHaveLength(value.split('/').length)
      for (const [index, segment] of segments.entries()) {
        expect(['.', '..'], value).not.toContain(segment)
        // A server's percent-decoding of what went out gives back the bytes the value stands for.
        expect(typedBytes(segment), value).toEqual(typedBytes(value.split('/')[index]))
      }
    }
  })

  it('goes out as decodeURIComponent reads it back where nothing was typed encoded', () => {
    for (const value of values(3000).filter((each) => !each.includes('%'))) {
      const segments = buildUrl('', 'x/{p}', { p: value }).slice('/x/'.length).split('/')
      // A lone surrogate goes as the UTF-8 of U+FFFD.
      const wellFormed = value
        .split('/')
        .map((segment) => segment.replace(/\p{Surrogate}/gu, '\ufffd'))
      if (value === '') continue
      expect(segments.map(decodeURIComponent), value).toEqual(wellFormed)
    }
  })
})

describe('query string', () => {
  const rows = (...list: [string, string, boolean][]): KeyValueRow[] =>
    list.map(([key, value, enabled]) => ({ key, value, enabled }))
  const fields = [
    field('page', 'integer', true),
    field('per_page'),
    field('guess', 'string', false, 'inferred'),
  ]
  it.each<[string, string, Record<string, string>, Record<string, boolean>, KeyValueRow[], string]>(
    [
      [
        'GET sends field values',
        'GET',
        { page: '2', per_page: '10', guess: 'x' },
        {},
        [],
        'page=2&per_page=10&guess=x',
      ],
      [
        'an optional field switched off stays out',
        'GET',
        { page: '2', per_page: '10' },
        { per_page: false },
        [],
        'page=2',
      ],
      ['a required field ignores its switch', 'GET', { page: '2' }, { page: false }, [], 'page=2'],
      ['empty values stay out', 'GET', { page: '', per_page: '' }, {}, [], ''],
      ['DELETE is like GET', 'DELETE', { page: '3' }, {}, [], 'page=3'],
      [
        'POST keeps fields out of the query',
        'POST',
        { page: '2' },
        {},
        rows(['q', 'a b', true]),
        'q=a+b',
      ],
      [
        'custom rows: disabled and empty keys left out, empty value kept',
        'POST',
        {},
        {},
        rows(['a', '', true], ['', 'x', true], ['b', 'y', false]),
        'a=',
      ],
      [
        'percent-encoding of UTF-8 and reserved bytes',
        'GET',
        {},
        {},
        rows(['ü&=', "*-._~!'()", true]),
        '%C3%BC%26%3D=*-._%7E%21%27%28%29',
      ],
    ],
  )('%s', (_label, method, values, enabled, queryParams, expected) => {
    expect(
      queryString({
        method,
        bodyFields: fields,
        bodyValues: values,
        queryFieldEnabled: enabled,
        queryParams,
      }),
    ).toBe(expected)
  })

  // Dotted names go in the form PHP reads them, brackets encoded as a browser encodes them.
  it.each<[string, Record<string, string>, Record<string, boolean>, string]>([
    ['a list item', { 'ids.*': '5' }, {}, 'ids%5B%5D=5'],
    ['a nested member', { 'filter.status': 'open' }, {}, 'filter%5Bstatus%5D=open'],
    ['a member of a list item', { 'items.*.sku': 'a' }, {}, 'items%5B0%5D%5Bsku%5D=a'],
    ['a numbered list item', { 'items.1.sku': 'b' }, {}, 'items%5B1%5D%5Bsku%5D=b'],
    [
      'set to nothing goes empty',
      { 'filter.status': '' },
      { 'filter.status': true },
      'filter%5Bstatus%5D=',
    ],
    ['untouched stays out', { 'filter.status': '' }, {}, ''],
  ])('%s', (_label, values, set, expected) => {
    expect(
      queryString({
        method: 'GET',
        bodyFields: Object.keys(values).map((name) => field(name)),
        bodyValues: values,
        setFields: set,
        queryFieldEnabled: {},
        queryParams: [],
      }),
    ).toBe(expected)
  })

  it.each([
    ['plain', 'plain'],
    ['ids.*', 'ids[]'],
    ['filter.status', 'filter[status]'],
    ['items.*.sku', 'items[0][sku]'],
    ['a.*.b.*', 'a[0][b][]'],
  ])('the query name of %s is %s', (name, key) => {
    expect(queryKey(name)).toBe(key)
  })

  it('appends to whatever the URL holds, and is empty without a URL', () => {
    expect(withQuery('http://a.test/x?y=1', 'q=2')).toBe('http://a.test/x?y=1?q=2')
    expect(withQuery('', 'q=2')).toBe('')
    expect(withQuery('http://a.test', '')).toBe('http://a.test')
    expect(formEncode(' ')).toBe('+')
  })
})

describe('number conversion', () => {
  const convert = (value: string, type = 'integer') =>
    bodyJson({ v: convertBodyValues({ v: value }, [field('v', type)])[0][1] })
  // The JSON text carries the digits typed; the forms JSON has no room for are written in its
  // own (no "+", no leading zeros, digits on both sides of the point).
  it.each<[string, string, string]>([
    ['beyond the doubles, every digit kept', '9007199254740993', '{"v":9007199254740993}'],
    ['a long fraction', '0.10000000000000000555', '{"v":0.10000000000000000555}'],
    ['white space around is ignored', ' 12 ', '{"v":12}'],
    ['a fraction and exponent', '-1.5e2', '{"v":-1.5e2}'],
    ['an exponent with its sign', '1E+05', '{"v":1E+05}'],
    ['negative zero stays negative', '-0', '{"v":-0}'],
    ['a plus sign is dropped', '+7', '{"v":7}'],
    ['leading zeros are dropped', '-007.50', '{"v":-7.50}'],
    ['a point without digits before', '.5', '{"v":0.5}'],
    ['a point without digits after keeps the number decimal', '5.e3', '{"v":5.0e3}'],
    ['set to nothing is null', '', '{"v":null}'],
    ['text stays text', '12abc', '{"v":"12abc"}'],
    ['hex is not a number', '0x1F', '{"v":"0x1F"}'],
    ['Infinity is not a number', '-Infinity', '{"v":"-Infinity"}'],
    ['a lone sign is text', '-', '{"v":"-"}'],
  ])('%s', (_label, value, expected) => {
    expect(convert(value)).toBe(expected)
  })

  it.each<[string, string, string, string]>([
    ['boolean "true"', 'boolean', 'true', '{"v":true}'],
    ['boolean set to nothing', 'boolean', '', '{"v":null}'],
    ['boolean "TRUE"', 'boolean', 'TRUE', '{"v":false}'],
    ['numeric', 'numeric', '3.25', '{"v":3.25}'],
    ['string stays', 'string', '5', '{"v":"5"}'],
  ])('%s', (_label, type, value, expected) => {
    expect(convert(value, type)).toBe(expected)
  })

  it('takes the type of the last field of a name, and no type without field', () => {
    const fields = [field('n', 'integer'), field('n', 'string')]
    expect(convertBodyValues({ n: '1', kept: '2' }, fields)).toEqual([
      ['n', '1'],
      ['kept', '2'],
    ])
  })

  it.each<[string, string | null]>([
    ['0', '0'],
    ['00', '0'],
    ['  -0.0e-0\t', '-0.0e-0'],
    ['1.', '1.0'],
    ['.', null],
    ['', null],
    ['e5', null],
    ['1e', null],
    ['1_000', null],
    ['١٢', null],
    ['\u00a012', null],
    ['NaN', null],
  ])('the number text of %j is %j', (typed, text) => {
    expect(jsonNumberText(typed)).toBe(text)
  })

  it('names the number fields whose text is not a number, when they go out', () => {
    const fields = [
      field('qty', 'integer'),
      field('price', 'numeric'),
      field('note'),
      field('age', 'integer'),
      field('left', 'integer'),
    ]
    const values = { qty: 'abc', price: '0x10', note: 'abc', age: '42', left: ' ' }
    expect(invalidNumberFields(fields, values, { left: true })).toEqual(['qty', 'price'])
  })

  it('indents as JSON.stringify does, for the copied command', () => {
    const body = { a: [1, { b: 'x' }, []], c: {}, d: 'y' }
    expect(bodyJson(body, 2)).toBe(JSON.stringify(body, null, 2))
    expect(bodyJson(body)).toBe(JSON.stringify(body))
    // A gap in a list is null, as JSON.stringify writes it.
    const gap: unknown[] = []
    gap[1] = 'c'
    expect(bodyJson({ list: gap })).toBe('{"list":[null,"c"]}')
  })
})

describe('nesting and bracket form', () => {
  it.each<[string, [string, unknown][], string]>([
    [
      'a list of objects',
      [
        ['items.*.name', 'a'],
        ['items.*.qty', 2],
      ],
      '{"items":[{"name":"a","qty":2}]}',
    ],
    [
      'a later deeper name replaces a plain value',
      [
        ['user', 'x'],
        ['user.name', 'y'],
      ],
      '{"user":{"name":"y"}}',
    ],
    [
      'a later plain value replaces an object',
      [
        ['user.name', 'y'],
        ['user', 'x'],
      ],
      '{"user":"x"}',
    ],
    [
      'a text key on a list is lost',
      [
        ['items.*.name', 'a'],
        ['items.total', 3],
      ],
      '{"items":[{"name":"a"}]}',
    ],
    ['a gap writes null', [['list.2', 'c']], '{"list":[null,null,"c"]}'],
    ['"01" is index 1', [['list.01', 'b']], '{"list":[null,"b"]}'],
    [
      'null is replaced by a container',
      [
        ['a', null],
        ['a.b', 1],
      ],
      '{"a":{"b":1}}',
    ],
    ['"__proto__" is an ordinary key', [['__proto__.x', 1]], '{"__proto__":{"x":1}}'],
  ])('%s', (_label, entries, json) => {
    expect(bodyJson(unflattenDottedKeys(entries))).toBe(json)
  })

  it.each([
    ['name', 'name'],
    ['items.*.name', 'items[0][name]'],
    ['address.city', 'address[city]'],
    ['a.1.b', 'a[1][b]'],
  ])('bracket form of %s', (name, expected) => {
    expect(toBracketKey(name)).toBe(expected)
  })

  it('nests only when asked and sends every value given, also kept ones', () => {
    const fields = [
      field('items.*.name'),
      field('items.*.qty', 'integer'),
      field('ok', 'boolean', true),
    ]
    const values = { 'items.*.name': 'a', 'items.*.qty': '2', ok: 'false', gone: 'kept' }
    expect(bodyJson(buildBodyObject(values, fields, true))).toBe(
      '{"items":[{"name":"a","qty":2}],"ok":false,"gone":"kept"}',
    )
    expect(bodyJson(buildBodyObject(values, fields, false))).toBe(
      '{"items.*.name":"a","items.*.qty":2,"ok":false,"gone":"kept"}',
    )
  })

  // A field nobody touched is not in the body at all, required or not: the untouched
  // "POST orders" of a coupon and two numbers sends the coupon alone.
  it('sends only what was typed of an order', () => {
    const fields = [
      field('coupon'),
      field('items.*.product_id', 'integer', true),
      field('items.*.quantity', 'integer', true),
      field('gift', 'boolean', true),
    ]
    const values = { coupon: 'X1', 'items.*.product_id': '', 'items.*.quantity': '', gift: '' }
    expect(bodyJson(buildBodyObject(values, fields, true))).toBe('{"coupon":"X1"}')
  })

  // A field the user set goes out, also when set to nothing.
  it.each<[string, BodyField[], Record<string, string>, Record<string, boolean>, string]>([
    ['optional number', [field('age', 'integer')], { age: '' }, {}, '{}'],
    ['optional list', [field('tags.*')], { 'tags.*': '' }, {}, '{}'],
    ['optional boolean', [field('ok', 'boolean')], { ok: '' }, {}, '{}'],
    ['optional text', [field('note')], { note: '' }, {}, '{}'],
    ['optional number given', [field('age', 'integer')], { age: '0' }, {}, '{"age":0}'],
    ['optional boolean given', [field('ok', 'boolean')], { ok: 'false' }, {}, '{"ok":false}'],
    ['required number untouched', [field('age', 'integer', true)], { age: '' }, {}, '{}'],
    ['required text untouched', [field('name', 'string', true)], { name: '' }, {}, '{}'],
    ['optional text set empty', [field('note')], { note: '' }, { note: true }, '{"note":""}'],
    [
      'optional number set empty',
      [field('age', 'integer')],
      { age: '' },
      { age: true },
      '{"age":null}',
    ],
    [
      'a list item set empty beside an untouched one',
      [field('ids.*', 'integer', true), field('tags.*')],
      { 'ids.*': '', 'tags.*': '' },
      { 'tags.*': true },
      '{"tags":[""]}',
    ],
    ['a kept name without value', [], { gone: '' }, {}, '{}'],
  ])('%s', (_label, fields, values, set, json) => {
    expect(bodyJson(buildBodyObject(values, fields, true, set))).toBe(json)
  })
})

describe('header lines of a request', () => {
  it.each<[string, [string, string][], [string, string][]]>([
    [
      'distinct names stay apart, in order',
      [
        ['Accept', 'a'],
        ['X-A', '1'],
      ],
      [
        ['Accept', 'a'],
        ['X-A', '1'],
      ],
    ],
    [
      'names that differ only in case make one line under the first name',
      [
        ['X-Trace', '1'],
        ['Accept', 'a'],
        ['x-trace', '2'],
        ['X-TRACE', '3'],
      ],
      [
        ['X-Trace', '1, 2, 3'],
        ['Accept', 'a'],
      ],
    ],
    [
      'an empty value still joins',
      [
        ['X-A', ''],
        ['x-a', 'b'],
      ],
      [['X-A', ', b']],
    ],
    // U+212A KELVIN SIGN lower-cases to "k" outside ASCII; it is no header name to merge with one.
    [
      'only ASCII letters fold',
      [
        ['k', '1'],
        ['\u212A', '2'],
      ],
      [
        ['k', '1'],
        ['\u212A', '2'],
      ],
    ],
    ['nothing', [], []],
  ])('%s', (_label, entries, lines) => {
    expect(headerLines(new Map(entries).entries())).toEqual(lines)
  })
})

describe('multipart form', () => {
  it('file parts for chosen files, text parts as typed, no part for empty text', async () => {
    const avatar = new File([new Uint8Array([1, 2, 3])], 'me.png', { type: 'image/png' })
    const blob = new File(['x'], 'raw.bin')
    const parts = await buildMultipartParts(
      {
        'items.*.name': 'a',
        avatar: 'me.png',
        empty: '',
        raw: 'raw.bin',
        stale: 'old.png',
        count: '007',
        cleared: '',
      },
      { avatar, raw: blob },
      true,
      { cleared: true },
    )
    expect(parts).toEqual([
      { name: 'items[0][name]', value: 'a' },
      {
        name: 'avatar',
        fileName: 'me.png',
        contentType: 'image/png',
        bytes: new Uint8Array([1, 2, 3]),
      },
      {
        name: 'raw',
        fileName: 'raw.bin',
        contentType: 'application/octet-stream',
        bytes: new Uint8Array([120]),
      },
      { name: 'stale', value: 'old.png' },
      { name: 'count', value: '007' },
      { name: 'cleared', value: '' },
    ])
  })
})

describe('required fields', () => {
  it.each<[string, BodyField, Record<string, string>, Record<string, File>, boolean]>([
    ['blank text', field('name', 'string', true), { name: '  ' }, {}, true],
    ['absent value', field('name', 'string', true), {}, {}, true],
    ['filled text', field('name', 'string', true), { name: 'x' }, {}, false],
    ['boolean at its empty choice', field('ok', 'boolean', true), { ok: '' }, {}, true],
    [
      'file without a chosen file, even with a kept name',
      field('f', 'file', true),
      { f: 'old.png' },
      {},
      true,
    ],
    ['file chosen', field('f', 'file', true), { f: 'a' }, { f: new File(['a'], 'a') }, false],
    ['optional and empty', field('x'), {}, {}, false],
  ])('%s', (_label, f, values, files, missing) => {
    expect(missingRequiredFields([f], values, files).length > 0).toBe(missing)
  })
})
