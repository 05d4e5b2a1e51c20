import { afterEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { findMatches, matchScan, SEARCH_SLICE_CHARS, stepMatch, useTextSearch } from './textSearch'

describe('finding occurrences', () => {
  const cases: [string, string, string, number[]][] = [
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
    ['occurrences that run across any slice boundary', 'xabcabcxabc', 'abc', [1, 4, 8]],
    ['letters that change length only in a later slice', 'ab ab İab', 'ab', [0, 3, 7]],
  ]
  it.each(cases)('%s', (_name, text, query, starts) => {
    expect(findMatches(text, query)).toEqual({ starts, length: query.length })
  })

  // A long text is read a slice at a time: wherever the slices end, the same occurrences.
  it.each(cases)('%s, read in slices', (_name, text, query, starts) => {
    for (const chars of [1, 2, 3, 5]) {
      const search = matchScan(text, query)
      let tasks = 0
      while (!search.scan(chars)) tasks++
      expect(search.starts, `slices of ${chars}`).toEqual(starts)
      expect(tasks).toBeLessThanOrEqual(Math.ceil(text.length / chars))
    }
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

  describe('of a text longer than one slice', () => {
    afterEach(() => {
      vi.useRealTimers()
    })
    // Two slices and a bit: an occurrence at the start, one across the first boundary and one
    // near the end of the second slice.
    const SLICE = SEARCH_SLICE_CHARS
    const long = () => `ab${'x'.repeat(SLICE - 3)}ab${'x'.repeat(SLICE - 1)}ab${'x'.repeat(10)}`

    it('counts the first slice at once and the rest in later tasks, one slice each', async () => {
      vi.useFakeTimers()
      const text = long()
      const search = open(text)
      search.setQuery('AB')
      expect(search.matches.value.starts).toEqual([0, SLICE - 1])
      await vi.advanceTimersToNextTimerAsync()
      expect(search.matches.value).toEqual({ starts: [0, SLICE - 1, 2 * SLICE], length: 2 })
      await vi.runAllTimersAsync()
      expect(search.matches.value).toEqual(findMatches(text, 'ab'))
    })

    it('drops a search under way when the search text changes', async () => {
      vi.useFakeTimers()
      const search = open(long())
      search.setQuery('ab')
      search.setQuery('abx')
      await vi.runAllTimersAsync()
      expect(search.matches.value).toEqual({ starts: [0, SLICE - 1, 2 * SLICE], length: 3 })
    })

    it('asks for the first occurrence to be shown when it lies past the first slice', async () => {
      vi.useFakeTimers()
      const search = open(`${'x'.repeat(SEARCH_SLICE_CHARS * 2)}needle`)
      search.setQuery('needle')
      const asked = search.scrollRequests.value
      expect(search.count.value).toBe(0)
      await vi.runAllTimersAsync()
      expect(search.count.value).toBe(1)
      expect(search.scrollRequests.value).toBe(asked + 1)
    })
  })

  // The view's text may be a whole body laid out on demand: nothing asks for it unsearched.
  it('reads the text only while a search text is given', () => {
    const text = vi.fn(() => 'one two')
    const search = effectScope().run(() => useTextSearch(text))!
    search.open.value = true
    search.setQuery('  ')
    search.open.value = false
    search.setQuery('one')
    expect(text).not.toHaveBeenCalled()
    search.open.value = true
    expect(search.count.value).toBe(1)
    expect(text).toHaveBeenCalled()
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
