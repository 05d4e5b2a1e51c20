import { describe, expect, it } from 'vitest'
import { effectScope } from 'vue'
import { findMatches, stepMatch, useTextSearch } from './textSearch'

describe('finding occurrences', () => {
  it.each<[string, string, string, number[]]>([
    ['letter case ignored, a tag searched as text', 'A a <a>', 'a', [0, 2, 5]],
    ['the "<" characters of the body', 'a<b<c', '<', [1, 3]],
    ['an ampersand literally, never an entity', 'a&amp;b', '&', [1]],
    ['nothing in the entities that markup would need', 'x<y>"z"', 't', []],
    ['a quote', 'say "hi"', '"hi"', [4]],
    ['regular-expression characters literally', 'a.b a+b (x)', '.', [1]],
    ['brackets and bars literally', '[x]|y', '[x]|', [0]],
    ['a backslash literally', 'C:\\dir\\d', '\\d', [2, 6]],
    ['blanks of the search text as typed', 'a b ab', ' b', [1]],
    ['non-overlapping occurrences in text order', 'aaaa', 'aa', [0, 2]],
    ['accented letters in either case', 'École école', 'é', [0, 6]],
    ['a character outside the basic plane', '😀 x😀', '😀', [0, 4]],
    ['across a carriage return', 'a\r\nb\ra', 'a', [0, 5]],
    ['where lower case changes a length', 'İx İX', 'x', [1, 4]],
    ['a search text whose lower case is longer', 'aİb', 'İ', [1]],
  ])('%s', (_name, text, query, starts) => {
    expect(findMatches(text, query)).toEqual({ starts, length: query.length })
  })

  it.each(['', ' ', '  \t'])('the blank search text %j finds nothing', (query) => {
    expect(findMatches('a b  c', query).starts).toEqual([])
  })

  it('finds each of a million occurrences', () => {
    expect(findMatches('ab'.repeat(1_000_000), 'B').starts.length).toBe(1_000_000)
  })
})

describe('stepping through matches', () => {
  it.each([
    [0, 3, 1, 1],
    [2, 3, 1, 0],
    [0, 3, -1, 2],
    [1, 3, -1, 0],
    [0, 1, 1, 0],
    [0, 0, 1, 0],
    [0, 0, -1, 0],
  ] as const)('from %i of %i by %i lands on %i', (active, count, direction, next) => {
    expect(stepMatch(active, count, direction)).toBe(next)
  })
})

describe('search state', () => {
  function open(text: string) {
    const scope = effectScope()
    const search = scope.run(() => useTextSearch(() => text))!
    search.open.value = true
    return search
  }

  it('counts nothing while closed or blank, and resets the active match with the search text', () => {
    const search = open('one two one two one')
    search.open.value = false
    search.setQuery('one')
    expect(search.count.value).toBe(0)
    expect(search.matches.value.starts).toEqual([])
    search.open.value = true
    expect(search.count.value).toBe(3)
    search.next()
    search.next()
    expect(search.active.value).toBe(2)
    search.next()
    expect(search.active.value).toBe(0)
    search.previous()
    expect(search.active.value).toBe(2)
    search.setQuery('two')
    expect(search.active.value).toBe(0)
    expect(search.count.value).toBe(2)
    search.setQuery('  ')
    expect(search.count.value).toBe(0)
  })

  it('asks for the active match to be scrolled into view on each change of the search text and step', () => {
    const search = open('x x')
    search.setQuery('x')
    const before = search.scrollRequests.value
    search.next()
    search.previous()
    expect(search.scrollRequests.value).toBe(before + 2)
  })

  it('closing clears the text, the active match and the count', () => {
    const search = open('abc abc')
    search.setQuery('abc')
    search.next()
    search.close()
    expect([
      search.open.value,
      search.query.value,
      search.active.value,
      search.count.value,
    ]).toEqual([false, '', 0, 0])
  })
})
