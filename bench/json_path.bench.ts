// The JSONPath filter over a 4.5 MB body: the whole filter run (parse, search, every match
// written as the body's text has it) beside the library's own search of the parsed document and
// a direct walk that collects the same values, on a body the engine lays out as its text and on
// one whose numbers are written otherwise (each match then read from the text), and the latter
// with one character outside Latin-1 beside it in ASCII. Each group's summary prints the ratios
// of its own run.
import { bench, describe } from 'vitest'
import { JSONPath } from 'jsonpath-plus'
import { filterJsonPath } from '../ui/src/services/response/jsonPathFilter'
import { prettyJson } from '../ui/src/services/response/prettyJson'

// The filter reads the pretty text, which is about 1.7 times the compact one here.
const TARGET_CHARS = 4.5 * 1024 * 1024
const COMPACT_CHARS = TARGET_CHARS / 1.7

// Records with an `a` at two depths and values of every kind, laid out as the view shows them.
function body(accent: string, fraction: string): string {
  const items: string[] = []
  let length = 0
  for (let i = 0; length < COMPACT_CHARS; i++) {
    const item = `{"id":${i},"a":${i % 7 === 0 ? `{"a":${i}${fraction},"t":"n${i}"}` : i % 3 === 0 ? `"v${i}"` : i},"ok":${i % 2 === 0}}`
    items.push(item)
    length += item.length + 1
  }
  items[items.length >> 1] = `{"id":0,"a":"${accent}"}`
  return prettyJson(`[${items.join(',')}]`)
}

function walk(value: unknown, found: unknown[]): void {
  if (Array.isArray(value)) for (const item of value) walk(item, found)
  else if (typeof value === 'object' && value !== null) {
    for (const [key, member] of Object.entries(value)) {
      if (key === 'a') found.push(member)
      walk(member, found)
    }
  }
}

const ordinary = body('e', '.5')
const ascii = body('e', '.50')
const accented = body('€', '.50')

function run(text: string): void {
  const result = filterJsonPath(text, '$..a')
  if (!result.success || !result.data?.startsWith('[')) throw new Error(`the filter failed: ${result.error}`)
}

const options = { iterations: 5, warmupIterations: 1, time: 0, warmupTime: 0 }

for (const [name, text] of [
  ['a body laid out as the engine does', ordinary],
  ['a body with numbers written otherwise (1.50)', ascii],
]) {
  const parsed = JSON.parse(text) as object
  const matches = JSONPath({ path: '$..a', json: parsed, wrap: true }).length
  describe(`$..a over ${(text.length / 1024 / 1024).toFixed(1)} MB of ASCII JSON, ${matches} matches: ${name}`, () => {
    bench('the library alone on the parsed document (anchor)', () => void JSONPath({ path: '$..a', json: parsed, wrap: true }), options)
    bench('a direct walk of the parsed document', () => walk(parsed, []), options)
    bench('the filter: parse, search and write every match', () => run(text), options)
  })
}

describe('$..a over the body with numbers written otherwise, and one character outside Latin-1', () => {
  bench('the filter on the ASCII body (anchor)', () => run(ascii), options)
  bench('the filter on the body with one euro sign', () => run(accented), options)
})
