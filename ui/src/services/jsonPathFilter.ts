// JSONPath over a JSON body. The library evaluates over JavaScript values (so a filter
// expression compares numbers as doubles), but every match that is a value of the document is
// written from the document's own text, so its numbers and strings read as the server sent them.
import { JSONPath } from 'jsonpath-plus'
import { failure, NO_MATCHES, precheck, type FilterResult } from './filterResult'
import { tokenAtPointer, tokenize, writeValueAt, type JsonTokens } from './prettyJson'

interface Match {
  pointer: string
  value: unknown
}

function valueAtPointer(root: unknown, pointer: string): { found: boolean; value?: unknown } {
  let value = root
  for (const raw of pointer === '' ? [] : pointer.slice(1).split('/')) {
    const segment = raw.replace(/~1/g, '/').replace(/~0/g, '~')
    if (typeof value !== 'object' || value === null || !Object.prototype.hasOwnProperty.call(value, segment)) {
      return { found: false }
    }
    value = (value as Record<string, unknown>)[segment]
  }
  return { found: true, value }
}

function indentLines(text: string, depth: number): string {
  return depth === 0 ? text : text.replace(/\n/g, '\n' + '  '.repeat(depth))
}

export function filterJsonPath(text: string, expression: string): FilterResult {
  const early = precheck(text, expression)
  if (early) return early
  let root: unknown
  let matches: unknown
  try {
    root = JSON.parse(text)
    matches = JSONPath({ path: expression, json: root as object, resultType: 'all', wrap: true, eval: 'safe' })
  } catch (thrown) {
    return failure(thrown, 'Invalid JSONPath expression')
  }
  if (!Array.isArray(matches) || matches.length === 0) return { success: false, error: NO_MATCHES }
  let tokens: JsonTokens | undefined
  const write = (match: Match, depth: number): string => {
    const inDocument = valueAtPointer(root, match.pointer)
    if (inDocument.found && inDocument.value === match.value) {
      tokens ??= tokenize(text)
      const index = tokenAtPointer(tokens, match.pointer)
      if (index >= 0) return writeValueAt(tokens, index, depth)
    }
    // Not a value of the document (a property name, a computed value): written from the value.
    return indentLines(JSON.stringify(match.value, null, 2) ?? 'null', depth)
  }
  const found = matches as Match[]
  if (found.length === 1) return { success: true, data: write(found[0], 0) }
  return { success: true, data: '[\n  ' + found.map((match) => write(match, 1)).join(',\n  ') + '\n]' }
}
