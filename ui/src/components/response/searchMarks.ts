// The text view's search marks in the editor. Only the occurrences inside the drawn part of the
// document get an element, so a body with a million of them costs no more to show than one with
// ten; scrolling draws the marks of the lines that come into view.
import { RangeSetBuilder, StateEffect, StateField, type Extension } from '@codemirror/state'
import {
  Decoration,
  ViewPlugin,
  type DecorationSet,
  type EditorView,
  type ViewUpdate,
} from '@codemirror/view'
import { NO_MATCHES, type Matches } from '../../composables/textSearch'

export interface MarkedMatches extends Matches {
  active: number
}

const UNMARKED: MarkedMatches = { ...NO_MATCHES, active: 0 }

export const setMarkedMatches = StateEffect.define<MarkedMatches>()

const marked = StateField.define<MarkedMatches>({
  create: () => UNMARKED,
  update(value, transaction) {
    const given = transaction.effects.find((effect) => effect.is(setMarkedMatches))
    if (given) return given.value as MarkedMatches
    // Positions found in a replaced text mean nothing in the new one.
    return transaction.docChanged ? UNMARKED : value
  },
})

const MATCH = Decoration.mark({ tagName: 'mark', class: 'search-match' })
const ACTIVE = Decoration.mark({ tagName: 'mark', class: 'active-match' })

// The index of the first start at or after `position`.
function firstFrom(starts: readonly number[], position: number): number {
  let low = 0
  let high = starts.length
  while (low < high) {
    const middle = (low + high) >>> 1
    if (starts[middle] < position) low = middle + 1
    else high = middle
  }
  return low
}

function drawnMarks(view: EditorView): DecorationSet {
  const { starts, length, active } = view.state.field(marked)
  // The occurrences were found in the whole text; the editor may hold only its beginning yet.
  const end = view.state.doc.length
  const builder = new RangeSetBuilder<Decoration>()
  let next = 0
  for (const { from, to } of view.visibleRanges) {
    // An occurrence that begins before the range and reaches into it is drawn too.
    for (
      let index = Math.max(next, firstFrom(starts, from - length + 1));
      index < starts.length && starts[index] < to && starts[index] + length <= end;
      index++
    ) {
      builder.add(starts[index], starts[index] + length, index === active ? ACTIVE : MATCH)
      next = index + 1
    }
  }
  return builder.finish()
}

const drawn = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet
    constructor(view: EditorView) {
      this.decorations = drawnMarks(view)
    }
    update(update: ViewUpdate) {
      const changed = update.startState.field(marked) !== update.state.field(marked)
      if (changed || update.docChanged || update.viewportChanged)
        this.decorations = drawnMarks(update.view)
    }
  },
  { decorations: (plugin) => plugin.decorations },
)

export function searchMarks(): Extension {
  return [marked, drawn]
}
