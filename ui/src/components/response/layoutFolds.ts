// Folds of a long pretty JSON text. The editor's parser reads only so far past the lines in
// view, so on a text of megabytes the containers that open at the top (the whole document, its
// long lists) have no end in its syntax tree and would get no fold marker. In the two-space
// layout a container that opens at the end of a line closes at the start of the first later
// line indented no deeper, so one pass over the lines finds every fold; it runs once for each
// text, only where the syntax tree stops short of the end, in short tasks after the text is
// shown, and its end tells the fold gutter to draw its markers again.
import { StateEffect, type Extension, type Text } from '@codemirror/state'
import { foldGutter, foldService, syntaxTree } from '@codemirror/language'
import { ViewPlugin, type EditorView, type ViewUpdate } from '@codemirror/view'

function indentOf(line: string): number {
  let at = 0
  while (at < line.length && line.charCodeAt(at) === 32) at++
  return at
}

// Grown by doubling: the arrays of a scan hold one entry per container, millions on some texts.
function grown(array: Int32Array<ArrayBuffer>, length: number): Int32Array<ArrayBuffer> {
  if (length < array.length) return array
  const larger = new Int32Array(array.length * 2)
  larger.set(array)
  return larger
}

// The folds found in a text: for each container that opens at the end of a line, in the order
// of those lines, the line's number and the position of its closing bracket (-1 where the
// closing line is not of the layout). Flat typed arrays rather than a map of objects: a text of
// a million small lists would otherwise spend seconds on allocation and hashing alone.
export interface Closings {
  lines: Int32Array<ArrayBuffer>
  closers: Int32Array<ArrayBuffer>
  count: number
}

// The closing position for a line, or undefined; the lines are in ascending order.
export function closingOf(closings: Closings, line: number): number | undefined {
  let low = 0
  let high = closings.count - 1
  while (low <= high) {
    const middle = (low + high) >> 1
    const at = closings.lines[middle]
    if (at === line) return closings.closers[middle] < 0 ? undefined : closings.closers[middle]
    if (at < line) low = middle + 1
    else high = middle - 1
  }
  return undefined
}

// One pass over the lines, resumable, so that the pass over a long text can be spread over
// several tasks. Each line is read once and each container pushed and popped once: `steps`
// counts those, and stays within twice the number of lines whatever the text's shape.
export class ClosingScan {
  steps = 0
  private readonly lines: ReturnType<Text['iterLines']>
  private number = 1
  private position = 0
  private found: Closings = { lines: new Int32Array(64), closers: new Int32Array(64), count: 0 }
  // The containers still open: their slot in `found`, indentation and closing bracket.
  private openSlots: Int32Array<ArrayBuffer> = new Int32Array(64)
  private openIndents: Int32Array<ArrayBuffer> = new Int32Array(64)
  private openClosers: Int32Array<ArrayBuffer> = new Int32Array(64)
  private depth = 0
  private done = false

  constructor(doc: Text) {
    this.lines = doc.iterLines()
  }

  // Reads up to `most` more lines; the closings once the whole text is read, else null.
  advance(most: number): Closings | null {
    const found = this.found
    for (let read = 0; read < most && !this.done; read++) {
      if (this.lines.next().done) {
        this.done = true
        break
      }
      this.steps++
      const line = this.lines.value
      const indent = indentOf(line)
      while (this.depth > 0 && indent <= this.openIndents[this.depth - 1]) {
        this.steps++
        const top = --this.depth
        // Only the bracket of its own kind at its own depth closes a container: anything else
        // is not the two-space layout, and that line gets no fold.
        if (indent === this.openIndents[top] && line.charCodeAt(indent) === this.openClosers[top])
          found.closers[this.openSlots[top]] = this.position + indent
      }
      const last = line.charCodeAt(line.length - 1)
      if (last === 123 || last === 91) {
        found.lines = grown(found.lines, found.count)
        found.closers = grown(found.closers, found.count)
        found.lines[found.count] = this.number
        found.closers[found.count] = -1
        this.openSlots = grown(this.openSlots, this.depth)
        this.openIndents = grown(this.openIndents, this.depth)
        this.openClosers = grown(this.openClosers, this.depth)
        this.openSlots[this.depth] = found.count++
        this.openIndents[this.depth] = indent
        this.openClosers[this.depth] = last + 2
        this.depth++
      }
      this.position += line.length + 1
      this.number++
    }
    return this.done ? found : null
  }
}

const found = new WeakMap<Text, Closings>()

const foldsFound = StateEffect.define<null>()

const short = (view: { state: EditorView['state'] }) =>
  syntaxTree(view.state).length < view.state.doc.length

// Lines read between two looks at the clock, and the time one task may take: the page draws
// frames between the tasks.
const LINES_PER_LOOK = 1024
const TASK_MS = 8

// Finds the folds of a text that the syntax tree does not reach, in tasks after it is shown.
// Tasks, not animation frames: a window that is not on screen gets no frames but still runs
// them.
const finder = ViewPlugin.fromClass(
  class {
    private timer: ReturnType<typeof setTimeout> | undefined
    private scan: ClosingScan | null = null
    constructor(private readonly view: EditorView) {
      this.schedule()
    }
    update(update: ViewUpdate) {
      if (update.docChanged) this.schedule()
    }
    private schedule() {
      clearTimeout(this.timer)
      this.scan = null
      const doc = this.view.state.doc
      if (!short(this.view) || found.has(doc)) return
      const scan = new ClosingScan(doc)
      this.scan = scan
      const task = () => {
        if (this.scan !== scan) return
        const started = performance.now()
        let closings: Closings | null = null
        while (closings === null && performance.now() - started < TASK_MS)
          closings = scan.advance(LINES_PER_LOOK)
        if (closings === null) {
          this.timer = setTimeout(task, 0)
          return
        }
        this.scan = null
        found.set(doc, closings)
        this.view.dispatch({ effects: foldsFound.of(null) })
      }
      this.timer = setTimeout(task, 0)
    }
    destroy() {
      clearTimeout(this.timer)
      this.scan = null
    }
  },
)

// The fold gutter with the folds of the layout: use it in place of `foldGutter()`.
export function layoutFoldGutter(): Extension {
  return [
    foldService.of((state, lineStart, lineEnd) => {
      if (syntaxTree(state).length >= state.doc.length) return null
      const closings = found.get(state.doc)
      const closing = closings && closingOf(closings, state.doc.lineAt(lineStart).number)
      return closing === undefined ? null : { from: lineEnd, to: closing }
    }),
    finder,
    foldGutter({
      foldingChanged: (update) =>
        update.transactions.some((transaction) =>
          transaction.effects.some((effect) => effect.is(foldsFound)),
        ),
    }),
  ]
}
