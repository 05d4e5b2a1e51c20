import { describe, expect, it } from 'vitest'
import { effectScope } from 'vue'
import { escapeHtml, findMatches, markMatches, stepMatch, useTextSearch } from './textSearch'

const marked = (text: string, query: string, active = 0) => markMatches(text, findMatches(text, query), active)

describe('search marking', () => {
  it.each([
    ['letter case ignored, a tag shown as text', 'A a <a>', 'a', '<mark class="active-match">A</mark> <mark class="search-match">a</mark> &lt;<mark class="search-match">a</mark>&gt;'],
    ['inside entities never', 'x<y>"z"', 't', 'x&lt;y&gt;&quot;z&quot;'],
    ['inside entities never, also with a match elsewhere', 'x<y>"z" t', 't', 'x&lt;y&gt;"z" <mark class="active-match">t</mark>'],
    ['the "<" characters of the body', 'a<b<c', '<', 'a<mark class="active-match">&lt;</mark>b<mark class="search-match">&lt;</mark>c'],
    ['an ampersand literally', 'a&amp;b', '&', 'a<mark class="active-match">&amp;</mark>amp;b'],
    ['a quote', 'say "hi"', '"hi"', 'say <mark class="active-match">"hi"</mark>'],
    ['regular-expression characters literally', 'a.b a+b (x)', '.', 'a<mark class="active-match">.</mark>b a+b (x)'],
    ['brackets and bars literally', '[x]|y', '[x]|', '<mark class="active-match">[x]|</mark>y'],
    ['a backslash literally', 'C:\\dir\\d', '\\d', 'C:<mark class="active-match">\\d</mark>ir<mark class="search-match">\\d</mark>'],
    ['blanks of the search text as typed', 'a b ab', ' b', 'a<mark class="active-match"> b</mark> ab'],
    ['non-overlapping occurrences in text order', 'aaaa', 'aa', '<mark class="active-match">aa</mark><mark class="search-match">aa</mark>'],
    ['accented letters in either case', 'École école', 'é', '<mark class="active-match">É</mark>cole <mark class="search-match">é</mark>cole'],
    ['markup that would run as code stays text', '<img src=x onerror=alert(1)>', 'img', '&lt;<mark class="active-match">img</mark> src=x onerror=alert(1)&gt;'],
  ])('%s', (_name, text, query, html) => {
    expect(marked(text, query)).toBe(html)
  })

  it('marks the active occurrence by its number', () => {
    expect(marked('a-a-a', 'a', 2)).toBe(
      '<mark class="search-match">a</mark>-<mark class="search-match">a</mark>-<mark class="active-match">a</mark>',
    )
  })

  it.each(['', ' ', '  \t'])('the blank search text %j finds nothing', (query) => {
    expect(findMatches('a b  c', query)).toEqual([])
  })

  it('escapes the shown text for markup in its four characters', () => {
    expect(escapeHtml(`&lt; <b> "q" 'a'`)).toBe(`&amp;lt; &lt;b&gt; &quot;q&quot; 'a'`)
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
    expect(search.html.value).toBeNull()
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
    expect([search.open.value, search.query.value, search.active.value, search.count.value]).toEqual([false, '', 0, 0])
  })
})
