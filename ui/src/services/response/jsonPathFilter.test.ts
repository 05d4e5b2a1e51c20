import { describe, expect, it, vi } from 'vitest'
import { filterJsonPath } from './jsonPathFilter'
import { prettyJson } from './prettyJson'

const users = '[{"id":1,"name":"Ada"},{"id":2,"name":"Linus"}]'

describe('JSONPath results', () => {
  it.each([
    ['$[0].id', users, '1'],
    ['$..id', users, '[\n  1,\n  2\n]'],
    ['$[1].name', users, '"Linus"'],
    ['$[?(@.id > 1)]', users, '{\n  "id": 2,\n  "name": "Linus"\n}'],
    ['$[?(@.name == "Ada")].id', users, '1'],
    ['$..name', users, '[\n  "Ada",\n  "Linus"\n]'],
    ['$', '{"a":[]}', '{\n  "a": []\n}'],
    // Property names are not values of the document: written from the names themselves.
    ['$[0].*~', users, '[\n  "id",\n  "name"\n]'],
    ['$.length', '[1,2,3]', '3'],
  ])('%s', (expression, json, data) => {
    expect(filterJsonPath(prettyJson(json), expression)).toEqual({ success: true, data })
  })

  it.each([
    ['one number', '$.id', '{"id":12345678901234567890}', '12345678901234567890'],
    [
      'numbers in a list of matches',
      '$..price',
      '{"a":{"price":1.0},"b":{"price":2.50}}',
      '[\n  1.0,\n  2.50\n]',
    ],
    [
      'an object match',
      '$.items[0]',
      '{"items":[{"n":1e2,"s":"\\u00e9"}]}',
      '{\n  "n": 1e2,\n  "s": "\\u00e9"\n}',
    ],
    [
      'objects nested in a list of matches',
      '$.items[*]',
      '{"items":[{"n":10.0},{"m":[0.10]}]}',
      '[\n  {\n    "n": 10.0\n  },\n  {\n    "m": [\n      0.10\n    ]\n  }\n]',
    ],
    ['the last of repeated keys', '$.a', '{"a":1.0,"a":2.0}', '2.0'],
    [
      'a container under the last of repeated keys',
      '$.rep',
      '{"rep":[1],"rep":{"k":1.0}}',
      '{\n  "k": 1.0\n}',
    ],
    [
      'integer keys in the order written',
      '$.o',
      '{"o":{"b":1.0,"2":2}}',
      '{\n  "b": 1.0,\n  "2": 2\n}',
    ],
    ['the value of a key written with an escape', "$['é']", '{"\\u00e9":1.0}', '1.0'],
    [
      'literals and numbers side by side',
      '$.*',
      '[true,1.0,null,"\\/"]',
      '[\n  true,\n  1.0,\n  null,\n  "\\/"\n]',
    ],
  ])('keeps %s as written', (_name, expression, json, data) => {
    expect(filterJsonPath(prettyJson(json), expression)).toEqual({ success: true, data })
  })

  // Whether the text holds a lone surrogate is a fact of the whole text: asked once per match, a
  // body with one character outside Latin-1 made the filter quadratic.
  it.each([
    ['one euro sign', '€'],
    ['a character outside the basic plane', '😀'],
    ['a lone surrogate', '\ud800'],
  ])('reads the whole text once for its well-formedness, with %s in it', (_name, character) => {
    // Numbers written as the engine would not write them: each match is read from the text.
    const items = Array.from(
      { length: 2000 },
      (_, i) => `{"a":${i}.0,"s":"x${i === 1000 ? character : ''}"}`,
    )
    const text = prettyJson(`[${items.join(',')}]`)
    const checked: number[] = []
    const strings = String.prototype as unknown as { isWellFormed: (this: string) => boolean }
    const original = strings.isWellFormed
    expect(typeof original).toBe('function')
    const spy = vi.spyOn(strings, 'isWellFormed').mockImplementation(function (this: string) {
      checked.push(this.length)
      return original.call(this)
    })
    try {
      const result = filterJsonPath(text, '$[*]')
      expect(result.success).toBe(true)
      expect(result.data!.split('\n')[1 + 1000 * 4 + 2]).toBe(`    "s": "x${character}"`)
    } finally {
      spy.mockRestore()
    }
    expect(checked.reduce((sum, length) => sum + length, 0)).toBeLessThanOrEqual(2 * text.length)
  })

  it.each(['', '   ', '\t'])('the blank expression %j filters nothing', (expression) => {
    expect(filterJsonPath(users, expression)).toEqual({ success: true })
  })
})

describe('JSONPath failures', () => {
  it.each([
    ['$.missing', users, 'No matches'],
    ['$[5]', users, 'No matches'],
    ['$[?(@.id > 5)]', users, 'No matches'],
  ])('%s gives %j', (expression, json, error) => {
    expect(filterJsonPath(json, expression)).toEqual({ success: false, error })
  })

  it.each([
    ['an incomplete filter', '$[?(@.id ==)]', /Expected expression/],
    ['a call of page code', '$[?(alert(1))]', /alert/],
    ['a reach for the constructor', '$[?(@.constructor)]', /constructor/],
  ])('%s fails with the library message', (_name, expression, message) => {
    const result = filterJsonPath(users, expression)
    expect(result.success).toBe(false)
    expect(result.error).toMatch(message)
  })

  it('runs no code of the page from a filter expression', () => {
    const global = globalThis as { __ran?: boolean }
    filterJsonPath(users, '$[?((globalThis.__ran = true))]')
    filterJsonPath(users, '$[?(@.constructor.constructor("globalThis.__ran = true")())]')
    expect(global.__ran).toBeUndefined()
  })

  it('gives the parser message for a body that is not JSON', () => {
    let parserMessage = ''
    try {
      JSON.parse('{"a":')
    } catch (error) {
      parserMessage = (error as Error).message
    }
    expect(filterJsonPath('{"a":', '$.a')).toEqual({ success: false, error: parserMessage })
  })

  it('refuses a body above 5 MB whatever the expression', () => {
    const body = `{"pad":"${'x'.repeat(6 * 1024 * 1024)}"}`
    expect(filterJsonPath(body, '$.pad')).toEqual({
      success: false,
      error: 'Response too large for filtering (>5MB)',
    })
    expect(filterJsonPath(body, '$[')).toEqual({
      success: false,
      error: 'Response too large for filtering (>5MB)',
    })
  })

  const nested = (depth: number) => '['.repeat(depth) + ']'.repeat(depth)
  it.each<[string, string, string]>([
    // Every match holds the ones below it: the result grows with the square of the depth.
    ['matches nested in one another', nested(500), '$..*'],
    // The search stops at its first match, long before its cost for every level tells.
    ['matches nested in one another deeper than the call stack', nested(100_000), '$..*'],
    ['one match whose layout alone outgrows the cap', nested(2000), '$[0]'],
  ])('refuses a result above 5 MB: %s', (_label, body, expression) => {
    expect(filterJsonPath(prettyJson(body), expression)).toEqual({
      success: false,
      error: 'Filter result too large to show (>5MB)',
    })
  })

  it('answers a body nested deeper than the call stack with an error text', () => {
    const result = filterJsonPath(nested(100_000), '$..x')
    expect(result.success).toBe(false)
    expect(result.error).toEqual(expect.any(String))
    expect(result.error).not.toBe('')
  })

  it('filters a body of exactly 5 MB', () => {
    const pad = 5 * 1024 * 1024 - '{"pad":""}'.length
    const body = `{"pad":"${'x'.repeat(pad)}"}`
    expect(body.length).toBe(5 * 1024 * 1024)
    expect(filterJsonPath(body, '$.pad').success).toBe(true)
  })
})
