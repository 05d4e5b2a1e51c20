import { describe, expect, it } from 'vitest'
import { LayoutTooLarge, pointerLookup, prettyJson, tokenize, writeValueAt, type JsonTokens } from './prettyJson'

// A lookup of its own for each pointer, so that no listing of an earlier lookup is reused.
const tokenAtPointer = (tokens: JsonTokens, pointer: string) => pointerLookup(tokens)(pointer)

describe('lossless pretty JSON', () => {
  it.each([
    ['big integer and a fraction written with a zero', '[12345678901234567890,1.0]', '[\n  12345678901234567890,\n  1.0\n]'],
    ['exponents and negative zero', '{"a":1E3,"b":-0,"c":2.50e-3}', '{\n  "a": 1E3,\n  "b": -0,\n  "c": 2.50e-3\n}'],
    ['string escapes as written', '{"s":"\\u00e9\\/\\"q\\"\\\\"}', '{\n  "s": "\\u00e9\\/\\"q\\"\\\\"\n}'],
    ['brackets, commas and colons inside strings', '{"k,{:":"]}[,"}', '{\n  "k,{:": "]}[,"\n}'],
    ['a repeated key', '{"a":1,"a":2}', '{\n  "a": 1,\n  "a": 2\n}'],
    ['empty containers, also with blanks inside', '{"o":{ },"a":[\n]}', '{\n  "o": {},\n  "a": []\n}'],
    ['blanks between every token', ' \r\n\t{ "a" : [ true , null , false ] } \n', '{\n  "a": [\n    true,\n    null,\n    false\n  ]\n}'],
    ['a lone scalar', ' "text" ', '"text"'],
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

  it('leaves a body unchanged whose indentation would outgrow any memory', () => {
    const depth = 50_000
    const text = '['.repeat(depth) + ']'.repeat(depth)
    expect(prettyJson(text)).toBe(text)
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

  it.each(['/missing', '/a/2', '/a/01', '/a/x', '/a/0/deeper'])('%j is not in the document', (pointer) => {
    expect(tokenAtPointer(tokens, pointer)).toBe(-1)
  })

  it('answers every pointer alike from one lookup that has listed the containers on the way', () => {
    const lookup = pointerLookup(tokens)
    const pointers = [...found.map(([pointer]) => pointer), '/missing', '/a/2', '/a/01', '/a/0/deeper']
    const twice = [...pointers, ...pointers].map((pointer) => lookup(pointer))
    expect(twice).toEqual([...pointers, ...pointers].map((pointer) => tokenAtPointer(tokens, pointer)))
    expect(twice.slice(found.length, pointers.length)).toEqual([-1, -1, -1, -1])
  })

  it('stops writing a value past the length it is given', () => {
    const at = tokenAtPointer(tokens, '/a')
    const full = writeValueAt(tokens, at, 1)
    expect(writeValueAt(tokens, at, 1, full.length)).toBe(full)
    expect(() => writeValueAt(tokens, at, 1, full.length - 1)).toThrow(LayoutTooLarge)
  })

  it('indents a value by the depth it is written at', () => {
    expect(writeValueAt(tokens, tokenAtPointer(tokens, '/a'), 1)).toBe('[\n    10,\n    {\n      "b~c/d": 1.50\n    }\n  ]')
  })
})
