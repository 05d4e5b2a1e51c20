import { describe, expect, it } from 'vitest'
import { Text } from '@codemirror/state'
import { seededRandom } from '../../../tests/seededRandom'
import { textInSlices } from './textInSlices'

function made(text: string, from: number): Promise<Text> {
  return new Promise((done) => textInSlices(text, from, done))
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

describe('a document made in slices', () => {
  it.each([
    ['empty', '', 0],
    ['one line', 'abc', 0],
    ['a text ending in a line feed', 'a\nb\n', 0],
    ['the rest after a head', '[\n  1,\n  2\n]', 6],
    ['nothing left after the head', '[1]', 3],
  ])('holds %s as the text splits into lines', async (_name, text, from) => {
    const doc = await made(text, from)
    expect(doc.toString()).toBe(text.slice(from))
    expect(doc.lines).toBe(text.slice(from).split('\n').length)
  })

  it('holds the lines of generated texts, whatever slices cut them', async () => {
    for (let seed = 1; seed <= 12; seed++) {
      const text = generated(seed, 150_000 + seed * 40_000)
      const from = seededRandom(seed).below(1000)
      const doc = await made(text, from)
      const expected = Text.of(text.slice(from).split('\n'))
      expect(doc.length, `seed ${seed}`).toBe(expected.length)
      expect(doc.lines, `seed ${seed}`).toBe(expected.lines)
      expect(doc.eq(expected), `seed ${seed}`).toBe(true)
    }
  })

  it('gives nothing once cancelled', async () => {
    let given = false
    const cancel = textInSlices(generated(3, 600_000), 0, () => (given = true))
    cancel()
    await new Promise((done) => setTimeout(done, 50))
    expect(given).toBe(false)
  })
})
