import { describe, expect, it } from 'vitest'
import { seededRandom, type SeededRandom as Random } from '../../../tests/seededRandom'
import { prettyJson, tokenize, writeTokens } from './prettyJson'

// Each generated value keeps the text of its scalars as written, so the layout expected of
// it is known without any parse.
type Value = { scalar: string } | { items: Value[] } | { members: [string, Value][] }

// Number spellings a server writes, canonical or not.
const NUMBERS = [
  '0',
  '-0',
  '1',
  '1.0',
  '10.000',
  '1e5',
  '1E+2',
  '2.50e-3',
  '-12.5',
  '0.1',
  '12345678901234567890',
]
// String pieces, PHP's default `\/` among them.
const PIECES = [
  'a',
  'é',
  '😀',
  '\\/',
  '\\"',
  '\\\\',
  '\\n',
  '\\u00e9',
  '\\ud83d\\ude00',
  ' ',
  '/',
  ',',
  ':',
  '[',
  '}',
]

function stringToken(random: Random, longest: number): string {
  const length = random.below(longest + 1)
  let text = '"'
  for (let piece = 0; piece < length; piece++) text += random.pick(PIECES)
  return text + '"'
}

function scalar(random: Random, longest: number): Value {
  const choice = random.below(4)
  if (choice === 0) return { scalar: random.pick(NUMBERS) }
  if (choice === 1) return { scalar: random.pick(['true', 'false', 'null']) }
  return { scalar: stringToken(random, longest) }
}

function value(random: Random, depth: number, longest: number): Value {
  if (depth === 0 || random.next() < 0.3) return scalar(random, longest)
  const size = random.below(5)
  if (random.next() < 0.5) {
    return { items: Array.from({ length: size }, () => value(random, depth - 1, longest)) }
  }
  // Distinct keys: of a repeated key the parse keeps only the last value.
  const members: [string, Value][] = []
  for (let index = 0; index < size; index++)
    members.push([
      `"k${index}${stringToken(random, 2).slice(1, -1)}"`,
      value(random, depth - 1, longest),
    ])
  return { members }
}

// The body as a server may write it: compact, or with blanks between the tokens.
function written(node: Value, random: Random, spaced: boolean): string {
  const blank = () => (spaced ? random.pick(['', ' ', '\n', '\t ', '\r\n  ']) : '')
  if ('scalar' in node) return node.scalar
  if ('items' in node)
    return `[${blank()}${node.items.map((item) => written(item, random, spaced)).join(`${blank()},${blank()}`)}${blank()}]`
  const members = node.members.map(
    ([key, item]) => `${key}${blank()}:${blank()}${written(item, random, spaced)}`,
  )
  return `{${blank()}${members.join(`${blank()},${blank()}`)}${blank()}}`
}

// The two-space layout of the value, each scalar as written.
function layout(node: Value, depth = 0): string {
  if ('scalar' in node) return node.scalar
  const inner = '\n' + '  '.repeat(depth + 1)
  const close = '\n' + '  '.repeat(depth)
  if ('items' in node) {
    if (node.items.length === 0) return '[]'
    return `[${inner}${node.items.map((item) => layout(item, depth + 1)).join(',' + inner)}${close}]`
  }
  if (node.members.length === 0) return '{}'
  const members = node.members.map(([key, item]) => `${key}: ${layout(item, depth + 1)}`)
  return `{${inner}${members.join(',' + inner)}${close}}`
}

// Whether every number and string is spelt as the engine writes it again.
function canonical(node: Value): boolean {
  const same = (text: string) => JSON.stringify(JSON.parse(text)) === text
  if ('scalar' in node) return same(node.scalar)
  if ('items' in node) return node.items.every(canonical)
  return node.members.every(([key, item]) => same(key) && canonical(item))
}

describe('pretty JSON over generated bodies', () => {
  it('keeps every value and lays it out in two spaces, whatever the buffer steps', () => {
    const random = seededRandom(20261216)
    for (let run = 0; run < 4000; run++) {
      // Longer strings in some runs carry the sizes over several doublings of the buffer.
      const longest = random.pick([0, 1, 3, 8, 40])
      const node = value(random, 1 + random.below(5), longest)
      const body = written(node, random, random.next() < 0.5)
      const expected = layout(node)
      const tokens = tokenize(body)
      const direct = writeTokens(tokens, 0, tokens.count)
      const pretty = prettyJson(body)
      for (const text of [direct, pretty]) {
        expect(text, body).not.toContain('\u0000')
        expect(JSON.parse(text), body).toStrictEqual(JSON.parse(body))
      }
      expect(direct, body).toBe(expected)
      expect(pretty, body).toBe(expected)
      if (canonical(node)) expect(pretty, body).toBe(JSON.stringify(JSON.parse(body), null, 2))
    }
  })

  it('writes the closing bracket that fills the buffer to its end', () => {
    // The indentation before the inner "]" ends exactly at the buffer's last unit.
    const body = '[{"k":[{"k":1.0}]}]'
    expect(prettyJson(body)).toBe(
      '[\n  {\n    "k": [\n      {\n        "k": 1.0\n      }\n    ]\n  }\n]',
    )
  })
})
