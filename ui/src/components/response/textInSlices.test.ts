import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { Text } from '@codemirror/state'
import { seededRandom } from '../../../tests/seededRandom'
import { textInSlices } from './textInSlices'

function made(pieces: readonly string[], from: number): Promise<Text> {
  return new Promise((done) => textInSlices(pieces, from, done))
}

// The text cut into pieces at random places, empty pieces among them.
function cut(text: string, seed: number): string[] {
  const random = seededRandom(seed)
  const pieces: string[] = []
  for (let at = 0; at < text.length;) {
    const to = Math.min(text.length, at + random.below(300_000))
    pieces.push(text.slice(at, to))
    at = to
  }
  return pieces
}

// Lines of every kind a body holds: empty ones, a carriage return kept in its line, characters
// outside the basic plane (a slice may cut between their two halves), and lines longer than a
// slice.
const PIECES = ['\n', '\n', '\n\n', 'a', '  "key": 1,', '\r', 'é', '😀', '\u2028', '[']

function generated(seed: number, length: number): string {
  const random = seededRandom(seed)
  let text = ''
  while (text.length < length) {
    text += random.next() < 0.02 ? 'x'.repeat(random.below(200_000)) : random.pick(PIECES)
  }
  return text
}

describe.each([
  ['between timers', false],
  ['between messages, as in the program', true],
])('a document made in slices %s', (_name, inProgram) => {
  // The program's page has its native channel; its steps then go through a message channel.
  beforeAll(() => {
    if (inProgram) window.webkit = { messageHandlers: { corvane: { postMessage() {} } } }
  })
  afterAll(() => {
    delete window.webkit
  })

  it.each([
    ['empty', [''], 0],
    ['no pieces', [], 0],
    ['one line', ['abc'], 0],
    ['a text ending in a line feed', ['a\nb\n'], 0],
    ['a line cut between pieces', ['a\nb', '', 'c\n', 'd'], 0],
    ['the rest after a head', ['[\n  1', ',\n  2\n]'], 6],
    ['the rest from a later piece', ['[\n', '  1,', '\n  2\n]'], 7],
    ['nothing left after the head', ['[1]'], 3],
  ])('holds %s as the text splits into lines', async (_name, pieces, from) => {
    const text = pieces.join('')
    const doc = await made(pieces, from)
    expect(doc.toString()).toBe(text.slice(from))
    expect(doc.lines).toBe(text.slice(from).split('\n').length)
  })

  it('holds the lines of generated texts, whatever slices cut them', async () => {
    for (let seed = 1; seed <= 6; seed++) {
      const text = generated(seed, 150_000 + seed * 40_000)
      const from = seededRandom(seed).below(1000)
      const doc = await made(cut(text, seed), from)
      const expected = Text.of(text.slice(from).split('\n'))
      expect(doc.length, `seed ${seed}`).toBe(expected.length)
      expect(doc.lines, `seed ${seed}`).toBe(expected.lines)
      expect(doc.eq(expected), `seed ${seed}`).toBe(true)
    }
  })

  it('gives nothing once cancelled', async () => {
    let given = false
    const cancel = textInSlices([generated(3, 600_000)], 0, () => (given = true))
    cancel()
    await new Promise((done) => setTimeout(done, 50))
    expect(given).toBe(false)
  })
})
