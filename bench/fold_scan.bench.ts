// The fold scan of the JSON viewer over the pretty layout of a 4.9 MiB `[[0],[0],...]` answer
// (a million containers of one line each) and of an ordinary 5 MB answer of records, each
// beside the same text's lines read with nothing done to them (the anchor): the scan's cost is
// its ratio to the anchor, which holds while the machine's speed drifts. The longest of the
// scan's tasks, as the viewer runs them, is named in each group's title.
import { bench, describe } from 'vitest'
import { Text } from '@codemirror/state'
import { ClosingScan } from '../ui/src/components/response/layoutFolds'
import { prettyJson } from '../ui/src/services/response/prettyJson'

const TARGET = 4.9 * 1024 * 1024

function lists(): string {
  return `[${'[0],'.repeat(Math.floor(TARGET / 4) - 1)}[0]]`
}

function records(): string {
  const item = '{"id":12345678901234567890,"name":"item","tags":["a","b"],"price":1.0},'
  return `[${item.repeat(Math.floor(TARGET / item.length) - 1)}{}]`
}

function readLines(doc: Text): number {
  let length = 0
  for (const lines = doc.iterLines(); !lines.next().done;) length += lines.value.length
  return length
}

// The scan as the viewer runs it: tasks of 8 ms, the clock read every 1024 lines.
function longestTask(doc: Text): number {
  const scan = new ClosingScan(doc)
  let longest = 0
  for (let done = false; !done;) {
    const started = performance.now()
    while (!done && performance.now() - started < 8) done = scan.advance(1024) !== null
    longest = Math.max(longest, performance.now() - started)
  }
  return longest
}

for (const [name, body] of [
  ['4.9 MiB of one-item lists', lists()],
  ['4.9 MiB of records', records()],
] as const) {
  const doc = Text.of(prettyJson(body).split('\n'))
  const longest = longestTask(doc).toFixed(1)
  const lines = doc.lines.toLocaleString('en-US')
  describe(`${name} (${lines} lines laid out; the scan's longest task ${longest} ms)`, () => {
    bench('the lines read alone (anchor)', () => {
      readLines(doc)
    })
    bench('the fold scan, whole', () => {
      new ClosingScan(doc).advance(Infinity)
    })
  })
}
