// Folds of a long pretty JSON text. The editor's parser reads only so far past the lines in
// view, so on a text of megabytes the containers that open at the top (the whole document, its
// long lists) have no end in its syntax tree and would get no fold marker. In the two-space
// layout a container that opens at the end of a line closes at the start of the first later
// line indented no deeper, so one pass over the lines finds every fold; it runs once for each
// text, only where the syntax tree stops short of the end, and in a task of its own after the
// text is shown, whose end tells the fold gutter to draw its markers again.
import { StateEffect, type Extension, type Text } from '@codemirror/state'
import { foldGutter, foldService, syntaxTree } from '@codemirror/language'
import { ViewPlugin, type EditorView, type ViewUpdate } from '@codemirror/view'

// For the number of each line that opens a container, the position of its closing bracket.
type Closings = Map<number, number>

const found = new WeakMap<Text, Closings>()

function indentOf(line: string): number {
  let at = 0
  while (at < line.length && line.charCodeAt(at) === 32) at++
  return at
}

function closings(doc: Text): Closings {
  const known = found.get(doc)
  if (known) return known
  const result: Closings = new Map()
  // The lines still open, with their indentation and the bracket that closes them.
  const open: { line: number; indent: number; closer: number }[] = []
  let number = 1
  let position = 0
  for (const iterator = doc.iterLines(); !iterator.next().done; number++) {
    const line = iterator.value
    const indent = indentOf(line)
    while (open.length > 0 && indent <= open[open.length - 1].indent) {
      const top = open.pop()!
      // Only the bracket of its own kind at its own depth closes a container: anything else is
      // not the two-space layout, and that line gets no fold.
      if (indent === top.indent && line.charCodeAt(indent) === top.closer)
        result.set(top.line, position + indent)
    }
    const last = line.charCodeAt(line.length - 1)
    if (last === 123 || last === 91) open.push({ line: number, indent, closer: last + 2 })
    position += line.length + 1
  }
  found.set(doc, result)
  return result
}

const foldsFound = StateEffect.define<null>()

const short = (view: { state: EditorView['state'] }) =>
  syntaxTree(view.state).length < view.state.doc.length

// Finds the folds of a text that the syntax tree does not reach, a task after it is shown.
const finder = ViewPlugin.fromClass(
  class {
    private timer: ReturnType<typeof setTimeout> | undefined
    constructor(private readonly view: EditorView) {
      this.schedule()
    }
    update(update: ViewUpdate) {
      if (update.docChanged) this.schedule()
    }
    private schedule() {
      clearTimeout(this.timer)
      if (!short(this.view) || found.has(this.view.state.doc)) return
      this.timer = setTimeout(() => {
        closings(this.view.state.doc)
        this.view.dispatch({ effects: foldsFound.of(null) })
      }, 0)
    }
    destroy() {
      clearTimeout(this.timer)
    }
  },
)

// The fold gutter with the folds of the layout: use it in place of `foldGutter()`.
export function layoutFoldGutter(): Extension {
  return [
    foldService.of((state, lineStart, lineEnd) => {
      if (syntaxTree(state).length >= state.doc.length) return null
      const closing = found.get(state.doc)?.get(state.doc.lineAt(lineStart).number)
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
