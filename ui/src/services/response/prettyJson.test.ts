import { describe, expect, it } from 'vitest'
import {
  documentLookup,
  LayoutTooLarge,
  prettyJson,
  prettyJsonHead,
  sameTokens,
  tokenize,
  writeValueAt,
} from './prettyJson'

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

describe('values of the document', () => {
  const text =
    '{"a":[10,{"b~c/d":1.50,"e\\u0301":"x"}],"a2":{},"dup":1,"dup":2.0,"rep":[1],"rep":{"k":[true]}}'
  const tokens = tokenize(text)
  type Root = {
    a: [number, Record<string, unknown>]
    a2: object
    dup: number
    rep: { k: boolean[] }
  }
  const root = JSON.parse(text) as Root
  // A lookup of its own for each value, so that no listing of an earlier lookup is reused.
  const tokenOf = (value: unknown, parent?: unknown, key?: unknown) =>
    documentLookup(tokens, root)(value, parent, key)
  const found: [string, () => [unknown, unknown?, unknown?], string][] = [
    ['the whole document', () => [root], prettyJson(text)],
    ['an item of a list', () => [10, root.a, 0], '10'],
    ['an item given by its index as text', () => [10, root.a, '0'], '10'],
    ['a number under a key with ~ and /', () => [1.5, root.a[1], 'b~c/d'], '1.50'],
    ['a string under a key with an escape', () => ['x', root.a[1], 'e\u0301'], '"x"'],
    ['an object in a list', () => [root.a[1]], '{\n  "b~c/d": 1.50,\n  "e\\u0301": "x"\n}'],
    ['an empty object', () => [root.a2], '{}'],
    ['the last of repeated keys', () => [2, root, 'dup'], '2.0'],
    ['a container under the last of repeated keys', () => [root.rep.k], '[\n  true\n]'],
  ]
  it.each(found)('%s', (_name, pick, written) => {
    const index = tokenOf(...pick())
    expect(index).toBeGreaterThanOrEqual(0)
    expect(writeValueAt(tokens, index)).toBe(written)
  })

  const missing: [string, () => [unknown, unknown?, unknown?]][] = [
    ['a key the object lacks', () => [undefined, root, 'missing']],
    ['an index past the list', () => [undefined, root.a, 2]],
    ['an index written with a leading zero', () => [10, root.a, '01']],
    ['a computed length of a list', () => [2, root.a, 'length']],
    ['a value other than the one under its key', () => [3, root, 'dup']],
    ['an object that is not in the document', () => [{ a: 1 }]],
    ['a property name, handed over without a key', () => ['a', root, null]],
  ]
  it.each(missing)('%s is not in the document', (_name, pick) => {
    expect(tokenOf(...pick())).toBe(-1)
  })

  it('answers every value alike from one lookup that has listed the containers on the way', () => {
    const lookup = documentLookup(tokens, root)
    const picks = [...found.map(([, pick]) => pick()), ...missing.map(([, pick]) => pick())]
    const twice = [...picks, ...picks].map((pick) => lookup(...pick))
    expect(twice).toEqual([...picks, ...picks].map((pick) => tokenOf(...pick)))
    expect(twice.slice(found.length, picks.length)).toEqual(missing.map(() => -1))
  })

  it('finds a lone scalar document', () => {
    const scalar = tokenize(' 10.000 ')
    expect(writeValueAt(scalar, documentLookup(scalar, 10)(10))).toBe('10.000')
  })

  it('stops writing a value past the length it is given', () => {
    for (const at of [tokenOf(root.a), tokenOf(1.5, root.a[1], 'b~c/d')]) {
      const full = writeValueAt(tokens, at, 1)
      expect(writeValueAt(tokens, at, 1, full.length)).toBe(full)
      expect(() => writeValueAt(tokens, at, 1, full.length - 1)).toThrow(LayoutTooLarge)
    }
  })

  it('indents a value by the depth it is written at', () => {
    expect(writeValueAt(tokens, tokenOf(root.a), 1)).toBe(
      '[\n    10,\n    {\n      "b~c/d": 1.50,\n      "e\\u0301": "x"\n    }\n  ]',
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
