import { describe, expect, it } from 'vitest'
import {
  LayoutTooLarge,
  pointerLookup,
  prettyJson,
  prettyJsonHead,
  sameTokens,
  tokenize,
  writeValueAt,
  type JsonTokens,
} from './prettyJson'

// A lookup of its own for each pointer, so that no listing of an earlier lookup is reused.
const tokenAtPointer = (tokens: JsonTokens, pointer: string) => pointerLookup(tokens)(pointer)

describe('lossless pretty JSON', () => {
  it.each([
    [
      'big integer and a fraction written with a zero',
      '[12345678901234567890,1.0]',
      '[\n  12345678901234567890,\n  1.0\n]',
    ],
    [
      'exponents and negative zero',
      '{"a":1E3,"b":-0,"c":2.50e-3}',
      '{\n  "a": 1E3,\n  "b": -0,\n  "c": 2.50e-3\n}',
    ],
    [
      'string escapes as written',
      '{"s":"\\u00e9\\/\\"q\\"\\\\"}',
      '{\n  "s": "\\u00e9\\/\\"q\\"\\\\"\n}',
    ],
    ['brackets, commas and colons inside strings', '{"k,{:":"]}[,"}', '{\n  "k,{:": "]}[,"\n}'],
    ['a repeated key', '{"a":1,"a":2}', '{\n  "a": 1,\n  "a": 2\n}'],
    [
      'empty containers, also with blanks inside',
      '{"o":{ },"a":[\n]}',
      '{\n  "o": {},\n  "a": []\n}',
    ],
    [
      'blanks between every token',
      ' \r\n\t{ "a" : [ true , null , false ] } \n',
      '{\n  "a": [\n    true,\n    null,\n    false\n  ]\n}',
    ],
    ['a lone scalar', ' "text" ', '"text"'],
    [
      'integer keys in the order written',
      '{"b":1,"2":2,"1":3}',
      '{\n  "b": 1,\n  "2": 2,\n  "1": 3\n}',
    ],
    [
      'a repeated key late in a long document',
      `{"a":[${'1,'.repeat(1000)}1],"k":1,"k":2}`,
      `{\n  "a": [\n${'    1,\n'.repeat(1000)}    1\n  ],\n  "k": 1,\n  "k": 2\n}`,
    ],
    ['a lone surrogate kept as it is', '["\ud800x","😀"]', '[\n  "\ud800x",\n  "😀"\n]'],
    ['text outside the basic plane and accents', '{"é":"😀"}', '{\n  "é": "😀"\n}'],
    ['a number alone', '10.000', '10.000'],
    ['not JSON', '{"a":1,}', '{"a":1,}'],
    ['empty text', '', ''],
  ])('%s', (_name, text, pretty) => {
    expect(prettyJson(text)).toBe(pretty)
  })

  it('lays out ordinary documents exactly like two-space JSON.stringify', () => {
    const value = {
      users: [
        { id: 1, name: 'Ada', tags: [], meta: {} },
        { id: 2, name: 'Linus', tags: ['a', 'b'], meta: { nested: { deep: [1, [2, [3]]] } } },
      ],
      total: 2,
      ok: true,
      none: null,
    }
    expect(prettyJson(JSON.stringify(value))).toBe(JSON.stringify(value, null, 2))
  })

  it('re-indents deeply nested documents', () => {
    const depth = 400
    const text = '{"a":'.repeat(depth) + '1' + '}'.repeat(depth)
    const pretty = prettyJson(text)
    expect(pretty.split('\n')[depth]).toBe('  '.repeat(depth) + '"a": 1')
    expect(pretty.replace(/\s/g, '')).toBe(text)
  })

  // 2,000 levels fit the engine's own writer but not ten times the text; 50,000 fit neither.
  it.each([2000, 50_000])(
    'leaves a body unchanged whose indentation would outgrow it, %i levels deep',
    (depth) => {
      const text = '['.repeat(depth) + ']'.repeat(depth)
      expect(prettyJson(text)).toBe(text)
    },
  )
})

// The view draws a large answer from its head first; the head must be the whole layout's first
// lines to the character, or the lines would change under the reader when the rest arrives.
describe('the head of a pretty JSON text', () => {
  const item = (i: number) =>
    `{"id":${i},"n":1.0,"s":"\\u00e9\\/\\"q\\" ${'é'.repeat(i % 5)}","e":[],"o":{ },"deep":[[${i},[{"k":"v","k":"w"}]]],"big":12345678901234567890}`
  // Each with whether a pane's 60 lines come out whole: lines of hundreds of characters are read
  // only as far as the head's share of the text goes.
  const documents: [string, string, boolean][] = [
    [
      'a long list of objects written without blanks',
      `[${Array.from({ length: 400 }, (_, i) => item(i)).join(',')}]`,
      true,
    ],
    [
      'the same with blanks and line breaks',
      `[\n ${Array.from({ length: 400 }, (_, i) => item(i)).join(' ,\r\n ')} ]\n`,
      true,
    ],
    [
      'an object whose values are long strings',
      `{${Array.from({ length: 200 }, (_, i) => `"k${i}":"${'x'.repeat(i * 3)}"`).join(',')}}`,
      false,
    ],
    ['a short document read whole', '{"a":[1,2,{"b":null}],"c":"😀"}', true],
    ['a lone scalar', ' 10.000 ', true],
  ]
  it.each(documents)('%s: every head is the start of the whole layout', (_name, text, fills) => {
    const whole = prettyJson(text).split('\n')
    for (const lines of [1, 2, 7, 16, 60, 200, 5000]) {
      const head = prettyJsonHead(text, lines)!.split('\n')
      expect(head.length).toBeLessThanOrEqual(lines)
      expect(head.length).toBeGreaterThan(0)
      expect(head).toEqual(whole.slice(0, head.length))
    }
    if (fills) expect(prettyJsonHead(text, 60)!.split('\n').length).toBe(Math.min(60, whole.length))
  })

  it('is none for a text that is not JSON, which then shows as it is', () => {
    expect(prettyJsonHead('{"a":1,}', 10)).toBeNull()
    expect(prettyJsonHead('', 10)).toBeNull()
  })
})

describe('values at a pointer', () => {
  const text = '{"a":[10,{"b~c/d":1.50}],"a2":{},"dup":1,"dup":2.0}'
  const tokens = tokenize(text)
  const found: [string, string][] = [
    ['', prettyJson(text)],
    ['/a/0', '10'],
    ['/a/1/b~0c~1d', '1.50'],
    ['/a/1', '{\n  "b~c/d": 1.50\n}'],
    ['/a2', '{}'],
    ['/dup', '2.0'],
  ]
  it.each(found)('%j', (pointer, written) => {
    const index = tokenAtPointer(tokens, pointer)
    expect(index).toBeGreaterThanOrEqual(0)
    expect(writeValueAt(tokens, index)).toBe(written)
  })

  it.each(['/missing', '/a/2', '/a/01', '/a/x', '/a/0/deeper'])(
    '%j is not in the document',
    (pointer) => {
      expect(tokenAtPointer(tokens, pointer)).toBe(-1)
    },
  )

  it('answers every pointer alike from one lookup that has listed the containers on the way', () => {
    const lookup = pointerLookup(tokens)
    const pointers = [
      ...found.map(([pointer]) => pointer),
      '/missing',
      '/a/2',
      '/a/01',
      '/a/0/deeper',
    ]
    const twice = [...pointers, ...pointers].map((pointer) => lookup(pointer))
    expect(twice).toEqual(
      [...pointers, ...pointers].map((pointer) => tokenAtPointer(tokens, pointer)),
    )
    expect(twice.slice(found.length, pointers.length)).toEqual([-1, -1, -1, -1])
  })

  it('stops writing a value past the length it is given', () => {
    const at = tokenAtPointer(tokens, '/a')
    const full = writeValueAt(tokens, at, 1)
    expect(writeValueAt(tokens, at, 1, full.length)).toBe(full)
    expect(() => writeValueAt(tokens, at, 1, full.length - 1)).toThrow(LayoutTooLarge)
  })

  it('indents a value by the depth it is written at', () => {
    expect(writeValueAt(tokens, tokenAtPointer(tokens, '/a'), 1)).toBe(
      '[\n    10,\n    {\n      "b~c/d": 1.50\n    }\n  ]',
    )
  })
})

describe('tokens compared across layouts', () => {
  it.each<[string, string, string, boolean]>([
    ['blanks between tokens', '{"a":[1,2]}', '{\n  "a": [\n    1,\n    2\n  ]\n}', true],
    ['blanks inside a string count', '{"a b":1}', '{"ab":1}', false],
    ['a number written otherwise', '[1.0]', '[\n  1\n]', false],
    ['an escape written otherwise', '["\\u00e9"]', '["é"]', false],
    ['a quote escaped inside a string', '["a\\"b"]', '[ "a\\"b" ]', true],
    ['one text ends early', '[1]', '[1] 2', false],
    ['a longer string', '["ab"]', '["abc"]', false],
  ])('%s', (_name, a, b, same) => {
    expect(sameTokens(a, b)).toBe(same)
  })
})
