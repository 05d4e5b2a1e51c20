// JSON re-indented from its own text, never through JavaScript values: a number such as
// 12345678901234567890 or 1.0, a string escape and a repeated key stay exactly as the server
// wrote them. The layout is the one of two-space JSON.stringify. Scanning is iterative, so
// deep nesting cannot exhaust the stack.

const OPEN_OBJECT = 0
const CLOSE_OBJECT = 1
const OPEN_ARRAY = 2
const CLOSE_ARRAY = 3
const SCALAR = 4

// One entry per bracket and per scalar (string, number, literal); colons and commas follow from
// the structure. `match` holds, for an opening bracket, the index of its closing one.
export interface JsonTokens {
  text: string
  kind: Uint8Array
  start: Uint32Array
  end: Uint32Array
  match: Int32Array
  count: number
}

function isDelimiter(code: number): boolean {
  // blank, tab, line feed, carriage return, comma, colon, closing brackets
  return code === 32 || code === 9 || code === 10 || code === 13 || code === 44 || code === 58 || code === 93 || code === 125
}

function stringEnd(text: string, quote: number): number {
  let at = quote + 1
  for (;;) {
    const close = text.indexOf('"', at)
    if (close < 0) return text.length
    let backslashes = 0
    for (let back = close - 1; text.charCodeAt(back) === 92; back--) backslashes++
    if (backslashes % 2 === 0) return close + 1
    at = close + 1
  }
}

// The text must be valid JSON (checked by the caller with JSON.parse).
export function tokenize(text: string): JsonTokens {
  let capacity = 1024
  let kind = new Uint8Array(capacity)
  let start = new Uint32Array(capacity)
  let end = new Uint32Array(capacity)
  let count = 0
  const push = (k: number, from: number, to: number) => {
    if (count === capacity) {
      capacity *= 2
      const grow = <T extends Uint8Array | Uint32Array>(old: T, fresh: T): T => (fresh.set(old), fresh)
      kind = grow(kind, new Uint8Array(capacity))
      start = grow(start, new Uint32Array(capacity))
      end = grow(end, new Uint32Array(capacity))
    }
    kind[count] = k
    start[count] = from
    end[count] = to
    count++
  }
  const length = text.length
  let at = 0
  while (at < length) {
    const code = text.charCodeAt(at)
    if (code === 123) push(OPEN_OBJECT, at, ++at)
    else if (code === 125) push(CLOSE_OBJECT, at, ++at)
    else if (code === 91) push(OPEN_ARRAY, at, ++at)
    else if (code === 93) push(CLOSE_ARRAY, at, ++at)
    else if (code === 34) {
      const close = stringEnd(text, at)
      push(SCALAR, at, close)
      at = close
    } else if (isDelimiter(code)) at++
    else {
      const from = at
      while (at < length && !isDelimiter(text.charCodeAt(at))) at++
      push(SCALAR, from, at)
    }
  }
  const match = new Int32Array(count).fill(-1)
  const open: number[] = []
  for (let index = 0; index < count; index++) {
    const k = kind[index]
    if (k === OPEN_OBJECT || k === OPEN_ARRAY) open.push(index)
    else if (k === CLOSE_OBJECT || k === CLOSE_ARRAY) match[open.pop()!] = index
  }
  return { text, kind, start, end, match, count }
}

// One past the last token of the value that starts at `index`.
function valueEnd(tokens: JsonTokens, index: number): number {
  const k = tokens.kind[index]
  return k === OPEN_OBJECT || k === OPEN_ARRAY ? tokens.match[index] + 1 : index + 1
}

// Indentation grows with the square of the nesting depth: a body of a million "[" would need
// terabytes. Past this many characters for each one of the input, writing gives up.
const GROWTH_LIMIT = 10
const GROWTH_ALLOWANCE = 1 << 20

export class LayoutTooLarge extends Error {}

// Writes the value whose tokens are [from, to) at the given depth of indentation; throws
// LayoutTooLarge when the layout would outgrow the text far beyond any ordinary document, or
// would pass `maxLength` characters when one is given.
export function writeTokens(tokens: JsonTokens, from: number, to: number, depth = 0, maxLength = Infinity): string {
  const { text, kind, start, end } = tokens
  const limit = Math.min((to > from ? end[to - 1] - start[from] : 0) * GROWTH_LIMIT + GROWTH_ALLOWANCE, maxLength)
  let written = 0
  const parts: string[] = []
  const emit = (part: string) => {
    written += part.length
    if (written > limit) throw new LayoutTooLarge('The layout of this JSON text is too large')
    parts.push(part)
  }
  const indents: string[] = []
  const indent = (level: number) => (indents[level] ??= '\n' + '  '.repeat(level))
  // Per open container: whether it is an object, how many members it has, and whether a key
  // has been written whose value is still to come.
  const isObject: boolean[] = []
  const members: number[] = []
  const awaitingValue: boolean[] = []
  for (let index = from; index < to; index++) {
    const k = kind[index]
    const top = isObject.length - 1
    if (k === CLOSE_OBJECT || k === CLOSE_ARRAY) {
      const hadMembers = members[top] > 0
      isObject.pop()
      members.pop()
      awaitingValue.pop()
      if (hadMembers) emit(indent(depth + isObject.length))
      emit(k === CLOSE_OBJECT ? '}' : ']')
      continue
    }
    if (top >= 0) {
      if (awaitingValue[top]) {
        emit(': ')
        awaitingValue[top] = false
      } else {
        if (members[top] > 0) emit(',')
        emit(indent(depth + isObject.length))
        members[top]++
        if (isObject[top]) {
          emit(text.slice(start[index], end[index]))
          awaitingValue[top] = true
          continue
        }
      }
    }
    if (k === OPEN_OBJECT || k === OPEN_ARRAY) {
      emit(k === OPEN_OBJECT ? '{' : '[')
      isObject.push(k === OPEN_OBJECT)
      members.push(0)
      awaitingValue.push(false)
    } else emit(text.slice(start[index], end[index]))
  }
  return parts.join('')
}

// The text re-indented with two spaces, or unchanged when it is not JSON or nested too deeply
// to lay out.
export function prettyJson(text: string): string {
  try {
    JSON.parse(text)
    const tokens = tokenize(text)
    return writeTokens(tokens, 0, tokens.count)
  } catch {
    return text
  }
}

// The members of one container: a list's items in order, or an object's keys, each with the
// first token of its value.
type Members = number[] | Map<string, number>

function membersOf(tokens: JsonTokens, at: number): Members | null {
  const close = tokens.match[at]
  if (tokens.kind[at] === OPEN_ARRAY) {
    const items: number[] = []
    for (let item = at + 1; item < close; item = valueEnd(tokens, item)) items.push(item)
    return items
  }
  if (tokens.kind[at] === OPEN_OBJECT) {
    // Of repeated keys the last one counts, as with JSON.parse.
    const keys = new Map<string, number>()
    for (let key = at + 1; key < close; key = valueEnd(tokens, key + 1)) {
      keys.set(JSON.parse(tokens.text.slice(tokens.start[key], tokens.end[key])) as string, key + 1)
    }
    return keys
  }
  return null
}

// Finds the first token of the value at a JSON pointer ("" is the whole text), or -1. Each
// container is listed once, when a pointer first passes through it: looking up every item of a
// long list one by one then reads the list once, not once per item.
export function pointerLookup(tokens: JsonTokens): (pointer: string) => number {
  const listed = new Map<number, Members | null>()
  return (pointer) => {
    if (tokens.count === 0) return -1
    let at = 0
    for (const raw of pointer === '' ? [] : pointer.slice(1).split('/')) {
      const segment = raw.replace(/~1/g, '/').replace(/~0/g, '~')
      let members = listed.get(at)
      if (members === undefined) {
        members = membersOf(tokens, at)
        listed.set(at, members)
      }
      let found: number | undefined
      if (Array.isArray(members)) {
        if (!/^(0|[1-9]\d*)$/.test(segment)) return -1
        found = members[Number(segment)]
      } else {
        found = members?.get(segment)
      }
      if (found === undefined) return -1
      at = found
    }
    return at
  }
}

export function writeValueAt(tokens: JsonTokens, index: number, depth = 0, maxLength = Infinity): string {
  return writeTokens(tokens, index, valueEnd(tokens, index), depth, maxLength)
}
