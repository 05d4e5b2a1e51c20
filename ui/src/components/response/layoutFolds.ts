// Folds of a long pretty JSON text. The editor's parser reads only so far past the lines in
// view, so on a text of megabytes the containers that open at the top (the whole document, its
// long lists) have no end in its syntax tree and would get no fold marker. In the two-space
// layout a container that opens at the end of a line closes at the start of the first later
// line indented no deeper, so one pass over the lines finds every fold; it runs once for each
// text, and only where the syntax tree stops short of the end.
import type { Extension, Text } from '@codemirror/state'
import { foldService, syntaxTree } from '@codemirror/language'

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
      if (indent === top.indent && line.charCodeAt(indent) === top.closer) result.set(top.line, position + indent)
    }
    const last = line.charCodeAt(line.length - 1)
    if (last === 123 || last === 91) open.push({ line: number, indent, closer: last + 2 })
    position += line.length + 1
  }
  found.set(doc, result)
  return result
}

export function layoutFolds(): Extension {
  return foldService.of((state, lineStart, lineEnd) => {
    if (syntaxTree(state).length >= state.doc.length) return null
    const closing = closings(state.doc).get(state.doc.lineAt(lineStart).number)
    return closing === undefined ? null : { from: lineEnd, to: closing }
  })
}
