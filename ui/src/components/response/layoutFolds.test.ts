import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { EditorState, Text } from '@codemirror/state'
import { EditorView } from '@codemirror/view'
import { foldable, syntaxTree } from '@codemirror/language'
import { json } from '@codemirror/lang-json'
import { ClosingScan, closingOf, layoutFoldGutter } from './layoutFolds'

// The editor measures text ranges, which jsdom does not lay out.
const emptyRects = (): DOMRectList =>
  Object.assign([], { item: () => null }) as unknown as DOMRectList
Range.prototype.getClientRects ??= emptyRects
Range.prototype.getBoundingClientRect ??= () => new DOMRect()

const views: EditorView[] = []
beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  for (const view of views.splice(0)) view.destroy()
  vi.useRealTimers()
})

// A viewer's editor on the text, once the tasks after its showing have run.
async function shownState(doc: string): Promise<EditorState> {
  const view = new EditorView({
    parent: document.body,
    state: EditorState.create({
      doc,
      extensions: [EditorState.lineSeparator.of('\n'), json(), layoutFoldGutter()],
    }),
  })
  views.push(view)
  await vi.runAllTimersAsync()
  return view.state
}

// A pretty text of megabytes: far longer than the parser reads ahead of the lines in view.
const items = Array.from({ length: 20_000 }, (_, i) => ({
  id: i,
  tags: ['a', 'b'],
  meta: { deep: { n: i } },
  empty: {},
}))
const text = JSON.stringify({ total: items.length, items, after: [1] }, null, 2)
const lines = text.split('\n')

function foldOf(state: EditorState, number: number): { from: number; to: number } | null {
  const line = state.doc.line(number)
  return foldable(state, line.from, line.to)
}

// The fold that the editor's parser gives on a text it reads whole: the inside of the brackets.
function expectedFold(number: number): { from: number; to: number } {
  const start = lines.slice(0, number).join('\n').length
  const indent = lines[number - 1].length - lines[number - 1].trimStart().length
  const close = lines.findIndex(
    (line, index) => index >= number && line.length - line.trimStart().length === indent,
  )
  return { from: start, to: lines.slice(0, close).join('\n').length + 1 + indent }
}

describe('folds of a long pretty JSON text', () => {
  let state: EditorState
  beforeEach(async () => {
    state = await shownState(text)
  })

  it('is longer than the syntax tree reaches', () => {
    expect(syntaxTree(state).length).toBeLessThan(state.doc.length)
  })

  const itemsLine = lines.indexOf('  "items": [') + 1
  it.each([
    ['the whole document', 1],
    ['a long list at the top', itemsLine],
    ['its first item', itemsLine + 1],
    ['a list inside an item', itemsLine + 3],
    ['an object two levels down', itemsLine + 7],
    ['the last item', lines.lastIndexOf('    {') + 1],
  ])('folds %s', (_name, number) => {
    expect(foldOf(state, number)).toEqual(expectedFold(number))
  })

  it.each([
    ['a member line', 2],
    ['an empty object', lines.indexOf('      "empty": {}') + 1],
    ['a closing line', lines.length],
  ])('gives %s no fold', (_name, number) => {
    expect(foldOf(state, number)).toBeNull()
  })

  it('folds a short text from its syntax tree alone, as before', async () => {
    const short = await shownState('{\n  "a": [\n    1\n  ]\n}')
    expect(syntaxTree(short).length).toBe(short.doc.length)
    expect(foldOf(short, 2)).toEqual({ from: 10, to: 19 })
  })

  it('gives no fold where the closing line is not of the layout', async () => {
    const broken = `[\n${'  1,\n'.repeat(40_000)}  {\n 2\n  ]\n]`
    const shown = await shownState(broken)
    const brokenLines = broken.split('\n')
    expect(foldOf(shown, brokenLines.length - 3)).toBeNull()
  })
})

describe('the scan for folds', () => {
  // Shapes whose containers are many, deep or long, each laid out as the viewer shows it.
  const shapes: [string, unknown][] = [
    ['many one-item lists', Array.from({ length: 100_000 }, () => [0])],
    ['records', items.slice(0, 5000)],
    ['deep nesting', JSON.parse('['.repeat(3000) + ']'.repeat(3000))],
    ['a flat list', Array.from({ length: 50_000 }, (_, i) => i)],
  ]
  it.each(shapes)('reads %s once: its steps stay within twice its lines', (_name, value) => {
    const doc = Text.of(JSON.stringify(value, null, 2).split('\n'))
    const scan = new ClosingScan(doc)
    expect(scan.advance(Infinity)).not.toBeNull()
    expect(scan.steps).toBeLessThanOrEqual(2 * doc.lines)
  })

  it('finds the same closings read in short slices as in one pass', () => {
    const doc = Text.of(lines)
    const whole = new ClosingScan(doc).advance(Infinity)!
    const sliced = new ClosingScan(doc)
    let slices = 0
    let closings = null
    for (; closings === null; slices++) closings = sliced.advance(1000)
    expect(slices).toBeGreaterThan(doc.lines / 1000)
    expect(closings.count).toBe(whole.count)
    expect(closings.lines.subarray(0, closings.count)).toEqual(whole.lines.subarray(0, whole.count))
    expect(closings.closers.subarray(0, closings.count)).toEqual(
      whole.closers.subarray(0, whole.count),
    )
    const itemsLine = lines.indexOf('  "items": [') + 1
    expect(closingOf(closings, itemsLine)).toBe(expectedFold(itemsLine).to)
    expect(closingOf(closings, 2)).toBeUndefined()
  })
})
