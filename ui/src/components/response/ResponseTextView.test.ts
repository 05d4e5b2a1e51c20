import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, nextTick, reactive, ref } from 'vue'
import { EditorView } from '@codemirror/view'
import { useTextSearch } from '../../composables/textSearch'
import ResponseTextView from './ResponseTextView.vue'

// The editor measures text ranges, which jsdom does not lay out.
const emptyRects = (): DOMRectList =>
  Object.assign([], { item: () => null }) as unknown as DOMRectList
Range.prototype.getClientRects ??= emptyRects
Range.prototype.getBoundingClientRect ??= () => new DOMRect()

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
})

// The view over a text that the test can replace, with its search open on `query`.
async function shown(initial: string, query = '') {
  const text = ref(initial)
  let search!: ReturnType<typeof reactive<ReturnType<typeof useTextSearch>>>
  const Host = defineComponent({
    setup() {
      search = reactive(useTextSearch(() => text.value))
      search.open = query !== ''
      if (query !== '') search.setQuery(query)
      return () => h(ResponseTextView, { text: text.value, search })
    },
  })
  wrapper = mount(Host, { attachTo: document.body })
  await nextTick()
  return { text, search: search! }
}

const lines = () =>
  [...document.querySelectorAll('[data-text-content] .cm-line')].map((line) => line.innerHTML)
const editor = () =>
  EditorView.findFromDOM(document.querySelector<HTMLElement>('[data-text-view] .cm-editor')!)!

describe('the marks of the text search', () => {
  it.each<[string, string, string, string[]]>([
    [
      'letter case ignored, a tag shown as text',
      'A a <a>',
      'a',
      [
        '<mark class="active-match">A</mark> <mark class="search-match">a</mark> &lt;<mark class="search-match">a</mark>&gt;',
      ],
    ],
    [
      'markup that would run as code stays text',
      '<img src=x onerror=alert(1)>',
      'img',
      ['&lt;<mark class="active-match">img</mark> src=x onerror=alert(1)&gt;'],
    ],
    [
      'an ampersand, never an entity',
      'a&amp;b',
      '&',
      ['a<mark class="active-match">&amp;</mark>amp;b'],
    ],
    [
      'a quote with a match elsewhere',
      'x<y>"z" t',
      't',
      ['x&lt;y&gt;"z" <mark class="active-match">t</mark>'],
    ],
    [
      'on every line',
      'one\ntwo\none',
      'one',
      ['<mark class="active-match">one</mark>', 'two', '<mark class="search-match">one</mark>'],
    ],
    [
      'past a carriage return, where the text has it',
      'ab\r\nab',
      'b',
      ['a<mark class="active-match">b</mark>\r', 'a<mark class="search-match">b</mark>'],
    ],
  ])('%s', async (_name, text, query, expected) => {
    await shown(text, query)
    expect(lines()).toEqual(expected)
  })

  it('moves the active mark with the active match and drops the marks when the search closes', async () => {
    const { search } = await shown('a-a-a', 'a')
    search.next()
    search.next()
    await nextTick()
    expect(lines()).toEqual([
      '<mark class="search-match">a</mark>-<mark class="search-match">a</mark>-<mark class="active-match">a</mark>',
    ])
    search.close()
    await nextTick()
    expect(lines()).toEqual(['a-a-a'])
  })

  it('shows a replaced text whole, with the marks found in it', async () => {
    const { text } = await shown('first x', 'x')
    text.value = 'x second x'
    await nextTick()
    await nextTick()
    expect(editor().state.doc.toString()).toBe('x second x')
    expect(lines()).toEqual([
      '<mark class="active-match">x</mark> second <mark class="search-match">x</mark>',
    ])
  })
})

describe('a large text', () => {
  it('is held whole by the editor but drawn only in part, marks included', async () => {
    const body = 'x\n'.repeat(200_000)
    const { search } = await shown(body, 'x')
    // The search reads a long text a slice per task.
    await vi.waitUntil(() => search.count === 200_000)
    expect(editor().state.doc.length).toBe(body.length)
    const drawn = document.querySelectorAll('[data-text-content] .cm-line').length
    expect(drawn).toBeGreaterThan(0)
    expect(drawn).toBeLessThan(10_000)
    expect(document.querySelectorAll('mark').length).toBeLessThan(10_000)
  })

  it('goes into the editor a piece of whole lines per task, each added at the end', async () => {
    vi.useFakeTimers()
    try {
      const piece = 1 << 20
      // Lines of 1,000 characters: the first piece ends with the last line that fits.
      const line = `${'a'.repeat(998)}x\n`
      const body = `${line.repeat(2100)}tail x`
      const { text, search } = await shown(body, 'x')
      const firstPiece = Math.floor(piece / line.length) * line.length
      expect(editor().state.doc.toString()).toBe(body.slice(0, firstPiece))
      editor().dispatch({ selection: { anchor: 10 } })
      await vi.advanceTimersToNextTimerAsync()
      expect(editor().state.doc.length).toBe(2 * firstPiece)
      expect(editor().state.selection.main.head).toBe(10)
      await vi.runAllTimersAsync()
      expect(editor().state.doc.toString()).toBe(body)
      expect(search.count).toBe(2101)
      // A new text while the last is still going in: only the new one's pieces follow.
      text.value = line.repeat(1100)
      await nextTick()
      text.value = 'short x'
      await nextTick()
      await vi.runAllTimersAsync()
      expect(editor().state.doc.toString()).toBe('short x')
    } finally {
      vi.useRealTimers()
    }
  })

  it('takes a text of one long line in one piece', async () => {
    const body = 'y'.repeat(3 << 20)
    await shown(body)
    expect(editor().state.doc.length).toBe(body.length)
  })

  it('scrolls the active match into view', async () => {
    const { search } = await shown(`${'line\n'.repeat(100_000)}needle`, 'needle')
    search.next()
    await nextTick()
    await new Promise((done) => requestAnimationFrame(done))
    expect(document.querySelector('mark.active-match')?.textContent).toBe('needle')
  })
})
