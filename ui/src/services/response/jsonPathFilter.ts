// JSONPath over a JSON body. The library evaluates over JavaScript values (so a filter
// expression compares numbers as doubles), but every match that is a value of the document is
// written as the document's own text has it, so its numbers and strings read as the server sent
// them. Where the engine lays the whole document out as its text, it lays out every value in it
// the same way, and the matches are written from the values the library hands over; only any
// other document is read token by token, to find each match's own text.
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
  documentLookup,
  LayoutTooLarge,
  tokenize,
  writeValueAt,
  type JsonTokens,
} from './prettyJson'

// A match with the container that holds it and its key or index there, as the search hands
// them over.
interface Match {
  value: unknown
  parent?: unknown
  key?: unknown
}

function engineLayoutIsText(text: string, root: unknown): boolean {
  try {
    return JSON.stringify(root, null, 2) === text
  } catch {
    // nested too deeply for the engine's writer
    return false
  }
}

// true, false and null read the same whatever text wrote them.
function isLiteral(value: unknown): boolean {
  return value === null || typeof value === 'boolean'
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
  // The whole document's fact, found once for the run: whether the engine's two-space layout of
  // the parsed document is the text itself.
  readonly engineLayout: boolean
  private tokens: JsonTokens | undefined
  private lookup: ((value: unknown, parent?: unknown, key?: unknown) => number) | undefined
  private left = FILTER_SIZE_CAP
  private first: { match: Match; text: string } | undefined
  private readonly items: string[] = []

  constructor(
    private readonly text: string,
    private readonly root: unknown,
  ) {
    this.engineLayout = engineLayoutIsText(text, root)
  }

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
    if (!this.engineLayout && !isLiteral(match.value)) {
      this.tokens ??= tokenize(this.text)
      this.lookup ??= documentLookup(this.tokens, this.root)
      const index = this.lookup(match.value, match.parent, match.key)
      if (index >= 0) return writeValueAt(this.tokens, index, depth, this.left)
    }
    // Written from the value: a value laid out as the text has it, a literal, or one that is not
    // a value of the document (a property name, a computed value).
    return this.writeValue(match.value, depth)
  }

  private writeValue(value: unknown, depth: number): string {
    const written = indentLines(JSON.stringify(value, null, 2) ?? 'null', depth)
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
      wrap: true,
      eval: 'safe',
      // Called for each match as it is found, in the order of the results.
      callback: (
        _value: unknown,
        _type: string,
        payload: { value: unknown; parent: unknown; parentProperty: unknown },
      ) =>
        writer.add({ value: payload.value, parent: payload.parent, key: payload.parentProperty }),
    })
    if (writer.empty) return { success: false, error: NO_MATCHES }
    return { success: true, data: writer.result() }
  } catch (thrown) {
    if (thrown instanceof LayoutTooLarge) return { success: false, error: RESULT_TOO_LARGE }
    return failure(thrown, 'Invalid JSONPath expression')
  }
}
