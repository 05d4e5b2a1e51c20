// JSONPath over a JSON body. The library evaluates over JavaScript values (so a filter
// expression compares numbers as doubles), but every match that is a value of the document is
// written from the document's own text, so its numbers and strings read as the server sent them.
import { JSONPath } from 'jsonpath-plus'
import {
  failure,
  FILTER_SIZE_CAP,
  NO_MATCHES,
  precheck,
  RESULT_TOO_LARGE,
  type FilterResult,
} from './filterResult'
import {
  LayoutTooLarge,
  pointerLookup,
  tokenize,
  writeValueAt,
  type JsonTokens,
} from './prettyJson'

interface Match {
  pointer: string
  value: unknown
}

function valueAtPointer(root: unknown, pointer: string): { found: boolean; value?: unknown } {
  let value = root
  for (const raw of pointer === '' ? [] : pointer.slice(1).split('/')) {
    const segment = raw.replace(/~1/g, '/').replace(/~0/g, '~')
    if (
      typeof value !== 'object' ||
      value === null ||
      !Object.prototype.hasOwnProperty.call(value, segment)
    ) {
      return { found: false }
    }
    value = (value as Record<string, unknown>)[segment]
  }
  return { found: true, value }
}

function indentLines(text: string, depth: number): string {
  return depth === 0 ? text : text.replace(/\n/g, '\n' + '  '.repeat(depth))
}

// Writes the matches as the search finds them and ends the search, by throwing LayoutTooLarge,
// as soon as the result would pass the size cap: matches that nest in one another (`$..*` over
// a deep body) grow the result with the square of the body's depth, and the search itself costs
// time for every match it holds. One match is the value itself; with a second, both become
// items of a list.
class ResultWriter {
  private tokens: JsonTokens | undefined
  private lookup: ((pointer: string) => number) | undefined
  private left = FILTER_SIZE_CAP
  private first: { match: Match; text: string } | undefined
  private readonly items: string[] = []

  constructor(
    private readonly text: string,
    private readonly root: unknown,
  ) {}

  get empty(): boolean {
    return !this.first && this.items.length === 0
  }

  add(match: Match): void {
    if (this.empty) {
      this.first = { match, text: this.write(match, 0) }
      return
    }
    if (this.first) {
      const first = this.first.match
      this.first = undefined
      this.push(this.write(first, 1))
    }
    this.push(this.write(match, 1))
  }

  result(): string {
    return this.first ? this.first.text : '[\n  ' + this.items.join(',\n  ') + '\n]'
  }

  private push(item: string): void {
    this.left -= item.length + 4 // the item's separator, or the opening and closing lines
    if (this.left < 0) throw new LayoutTooLarge('The filter result is too large')
    this.items.push(item)
  }

  private write(match: Match, depth: number): string {
    const inDocument = valueAtPointer(this.root, match.pointer)
    if (inDocument.found && inDocument.value === match.value) {
      this.tokens ??= tokenize(this.text)
      this.lookup ??= pointerLookup(this.tokens)
      const index = this.lookup(match.pointer)
      if (index >= 0) return writeValueAt(this.tokens, index, depth, this.left)
    }
    // Not a value of the document (a property name, a computed value): written from the value.
    const written = indentLines(JSON.stringify(match.value, null, 2) ?? 'null', depth)
    if (written.length > this.left) throw new LayoutTooLarge('The filter result is too large')
    return written
  }
}

export function filterJsonPath(text: string, expression: string): FilterResult {
  const early = precheck(text, expression)
  if (early) return early
  // Every step can fail on a hostile body, a deep one with a RangeError of the call stack too:
  // each failure becomes the filter's error text, never an error past this call.
  try {
    const root: unknown = JSON.parse(text)
    const writer = new ResultWriter(text, root)
    JSONPath({
      path: expression,
      json: root as object,
      resultType: 'pointer',
      wrap: true,
      eval: 'safe',
      // Called for each match as it is found, in the order of the results.
      callback: (pointer: string, _type: string, payload: { value: unknown }) =>
        writer.add({ pointer, value: payload.value }),
    })
    if (writer.empty) return { success: false, error: NO_MATCHES }
    return { success: true, data: writer.result() }
  } catch (thrown) {
    if (thrown instanceof LayoutTooLarge) return { success: false, error: RESULT_TOO_LARGE }
    return failure(thrown, 'Invalid JSONPath expression')
  }
}
