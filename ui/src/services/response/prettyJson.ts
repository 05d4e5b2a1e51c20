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
  // Whether the text holds no lone surrogate: a fact of the whole text, found once when first
  // asked for, however many of its values are written.
  wellFormed?: boolean
}

function isDelimiter(code: number): boolean {
  // blank, tab, line feed, carriage return, comma, colon, closing brackets
  return (
    code === 32 ||
    code === 9 ||
    code === 10 ||
    code === 13 ||
    code === 44 ||
    code === 58 ||
    code === 93 ||
    code === 125
  )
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

// The text must be valid JSON (checked by the caller with JSON.parse). With `upTo`, only the
// tokens that start before that many characters are read: the beginning of the text.
export function tokenize(text: string, upTo = Infinity): JsonTokens {
  // Ordinary documents hold about one token in six characters; the arrays double when not.
  let capacity = (text.length >> 2) + 16
  let kind = new Uint8Array(capacity)
  let start = new Uint32Array(capacity)
  let end = new Uint32Array(capacity)
  let count = 0
  const length = Math.min(text.length, upTo)
  let at = 0
  while (at < length) {
    const code = text.charCodeAt(at)
    const from = at
    let k = SCALAR
    if (code === 123) k = OPEN_OBJECT
    else if (code === 125) k = CLOSE_OBJECT
    else if (code === 91) k = OPEN_ARRAY
    else if (code === 93) k = CLOSE_ARRAY
    else if (code === 34) at = stringEnd(text, at) - 1
    else if (isDelimiter(code)) {
      at++
      continue
    } else {
      while (at + 1 < length && !isDelimiter(text.charCodeAt(at + 1))) at++
    }
    at++
    if (count === capacity) {
      capacity *= 2
      const grownKind = new Uint8Array(capacity)
      const grownStart = new Uint32Array(capacity)
      const grownEnd = new Uint32Array(capacity)
      grownKind.set(kind)
      grownStart.set(start)
      grownEnd.set(end)
      kind = grownKind
      start = grownStart
      end = grownEnd
    }
    kind[count] = k
    start[count] = from
    end[count] = at
    count++
  }
  const match = new Int32Array(count).fill(-1)
  const open = new Int32Array(count)
  let depth = 0
  for (let index = 0; index < count; index++) {
    const k = kind[index]
    if (k === OPEN_OBJECT || k === OPEN_ARRAY) open[depth++] = index
    else if (k === CLOSE_OBJECT || k === CLOSE_ARRAY) match[open[--depth]] = index
  }
  return {
    text,
    kind: kind.subarray(0, count),
    start: start.subarray(0, count),
    end: end.subarray(0, count),
    match,
    count,
  }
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

// The written text as one string. A text without lone surrogates (every decoded body) is
// decoded natively; any other is put together in pieces, which keeps each code unit as it is.
function unitsText(units: Uint16Array, length: number, wellFormed: boolean): string {
  if (wellFormed) return new TextDecoder('utf-16le').decode(units.subarray(0, length))
  const pieces: string[] = []
  for (let at = 0; at < length; at += 8192) {
    pieces.push(String.fromCharCode(...units.subarray(at, Math.min(at + 8192, length))))
  }
  return pieces.join('')
}

function isWellFormed(text: string): boolean {
  const check = (text as { isWellFormed?: () => boolean }).isWellFormed
  return check
    ? check.call(text)
    : !/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(text)
}

// Writes the value whose tokens are [from, to) at the given depth of indentation; throws
// LayoutTooLarge when the layout would outgrow the text far beyond any ordinary document, or
// would pass `maxLength` characters when one is given. The text grows in a buffer of UTF-16
// code units: millions of small strings joined at the end cost several times the whole layout.
export function writeTokens(
  tokens: JsonTokens,
  from: number,
  to: number,
  depth = 0,
  maxLength = Infinity,
): string {
  const { text, kind, start, end } = tokens
  const span = to > from ? end[to - 1] - start[from] : 0
  const limit = Math.min(span * GROWTH_LIMIT + GROWTH_ALLOWANCE, maxLength)
  // A scalar is its own text; slicing keeps each code unit as it is.
  if (to - from === 1 && kind[from] === SCALAR) {
    if (span > limit) throw new LayoutTooLarge('The layout of this JSON text is too large')
    return text.slice(start[from], end[from])
  }
  // Sized from the value's own span: a filter writes thousands of small values one by one.
  let units = new Uint16Array(Math.max(16, Math.min(limit, 2 * span + 4 * depth + 16)))
  let length = 0
  // Room for `more` code units, at least.
  const ensure = (more: number) => {
    if (length + more <= units.length) return
    let size = units.length * 2
    while (size < length + more) size *= 2
    const grown = new Uint16Array(size)
    grown.set(units.subarray(0, length))
    units = grown
  }
  const indent = (level: number) => {
    if (length + 1 + 2 * level > limit)
      throw new LayoutTooLarge('The layout of this JSON text is too large')
    ensure(1 + 2 * level)
    units[length++] = 10
    units.fill(32, length, length + 2 * level)
    length += 2 * level
  }
  const copy = (index: number) => {
    const first = start[index]
    const last = end[index]
    ensure(last - first)
    for (let at = first; at < last; at++) units[length++] = text.charCodeAt(at)
  }
  // Per open container: whether it is an object, how many members it has, and whether a key
  // has been written whose value is still to come.
  const levels = Math.max(1, to - from)
  const isObject = new Uint8Array(levels)
  const members = new Int32Array(levels)
  const awaitingValue = new Uint8Array(levels)
  let open = 0
  for (let index = from; index < to; index++) {
    const k = kind[index]
    const top = open - 1
    // The widest punctuation before a token: ", " or ": " and a bracket.
    ensure(4)
    if (k === CLOSE_OBJECT || k === CLOSE_ARRAY) {
      open--
      if (members[top] > 0) indent(depth + open)
      // The indentation may have filled the buffer to the last unit.
      ensure(1)
      units[length++] = k === CLOSE_OBJECT ? 125 : 93
      continue
    }
    if (top >= 0) {
      if (awaitingValue[top]) {
        units[length++] = 58
        units[length++] = 32
        awaitingValue[top] = 0
      } else {
        if (members[top] > 0) units[length++] = 44
        indent(depth + open)
        members[top]++
        if (isObject[top]) {
          copy(index)
          awaitingValue[top] = 1
          continue
        }
      }
    }
    if (k === OPEN_OBJECT || k === OPEN_ARRAY) {
      ensure(1)
      units[length++] = k === OPEN_OBJECT ? 123 : 91
      isObject[open] = k === OPEN_OBJECT ? 1 : 0
      members[open] = 0
      awaitingValue[open] = 0
      open++
    } else copy(index)
    if (length > limit) throw new LayoutTooLarge('The layout of this JSON text is too large')
  }
  if (length > limit) throw new LayoutTooLarge('The layout of this JSON text is too large')
  tokens.wellFormed ??= isWellFormed(text)
  return unitsText(units, length, tokens.wellFormed)
}

function isBlank(code: number): boolean {
  return code === 32 || code === 9 || code === 10 || code === 13
}

// Whether two JSON texts hold the same tokens, character for character, whatever blanks lie
// between them.
export function sameTokens(a: string, b: string): boolean {
  let i = 0
  let j = 0
  for (;;) {
    while (i < a.length && isBlank(a.charCodeAt(i))) i++
    while (j < b.length && isBlank(b.charCodeAt(j))) j++
    if (i >= a.length || j >= b.length) return i >= a.length && j >= b.length
    const code = a.charCodeAt(i)
    if (code !== b.charCodeAt(j)) return false
    if (code !== 34) {
      i++
      j++
      continue
    }
    const endA = stringEnd(a, i)
    const endB = stringEnd(b, j)
    if (endA - i !== endB - j || a.slice(i, endA) !== b.slice(j, endB)) return false
    i = endA
    j = endB
  }
}

// The last text parsed for a head and its value, so that laying the whole text out after its
// head parses it once. Taken (and so dropped) by the layout of the same text.
let parsedForHead: { text: string; value: unknown } | null = null

// The first lines of what `prettyJson` makes of the text, at most `lines` of them (fewer where
// lines run long: only the beginning of the text is read), or null when the text is not JSON.
// The lines are exactly those of the whole layout: each token is written as it stands, in the
// same layout, and the last line, which later tokens could still extend, is left out.
export function prettyJsonHead(text: string, lines: number): string | null {
  let value: unknown
  try {
    value = JSON.parse(text)
  } catch {
    return null
  }
  parsedForHead = { text, value }
  // Far more than enough characters for that many lines of any ordinary document.
  const tokens = tokenize(text, Math.max(4096, lines * 256))
  let written: string
  try {
    written = writeTokens(tokens, 0, tokens.count)
  } catch {
    return null
  }
  if (tokens.count > 0 && tokens.end[tokens.count - 1] >= text.trimEnd().length) {
    // The whole text was read: its layout is complete.
    return firstLines(written, lines)
  }
  // The last line may still miss tokens that come after it.
  const complete = written.slice(0, Math.max(0, written.lastIndexOf('\n')))
  return firstLines(complete, lines)
}

function firstLines(text: string, lines: number): string {
  let at = -1
  for (let line = 0; line < lines; line++) {
    at = text.indexOf('\n', at + 1)
    if (at < 0) return text
  }
  return text.slice(0, at)
}

// The text re-indented with two spaces, or unchanged when it is not JSON or nested too deeply
// to lay out. Most answers come out of the engine's own parse and stringify token for token;
// only where that would change a token (a number such as 1.0, an escape, a repeated key, the
// order of integer keys) are the tokens laid out from the text itself.
export function prettyJson(text: string): string {
  let value: unknown
  const parsed = parsedForHead
  parsedForHead = null
  if (parsed !== null && parsed.text === text) value = parsed.value
  else {
    try {
      value = JSON.parse(text)
    } catch {
      return text
    }
  }
  try {
    // A text written without blanks, as most large answers are, is compared with the engine's
    // compact text in one step; only any other is compared token by token.
    const compact = JSON.stringify(value) === text.trim()
    const written = JSON.stringify(value, null, 2)
    const fits =
      written !== undefined && written.length <= text.length * GROWTH_LIMIT + GROWTH_ALLOWANCE
    if (fits && (compact || sameTokens(text, written))) return written
  } catch {
    // nested too deeply for the engine's writer; the tokens below need no stack
  }
  try {
    const tokens = tokenize(text)
    return writeTokens(tokens, 0, tokens.count)
  } catch {
    return text
  }
}

// The text of a key token as a string: most keys hold no escape and are their own characters.
function keyText(tokens: JsonTokens, key: number): string {
  const { text, start, end } = tokens
  for (let at = start[key] + 1; at < end[key] - 1; at++) {
    if (text.charCodeAt(at) === 92) return JSON.parse(text.slice(start[key], end[key])) as string
  }
  return text.slice(start[key] + 1, end[key] - 1)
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
    for (let key = at + 1; key < close; key = valueEnd(tokens, key + 1))
      keys.set(keyText(tokens, key), key + 1)
    return keys
  }
  return null
}

// Each container of the parsed text with its opening token, in one pass over the tokens beside
// the parsed values. Of a repeated key the parse keeps the last value, which the pass reaches
// last, so the entry that stays is that one's.
function containerTokens(tokens: JsonTokens, root: unknown): Map<object, number> {
  const { kind, count } = tokens
  const found = new Map<object, number>()
  // Per open container: its parsed value where the text's container is one (else undefined),
  // whether it is an object, the key whose value comes next, the index of the next item.
  const values: unknown[] = []
  const isObject: boolean[] = []
  const keys: (string | null)[] = []
  const items: number[] = []
  for (let index = 0; index < count; index++) {
    const k = kind[index]
    if (k === CLOSE_OBJECT || k === CLOSE_ARRAY) {
      values.pop()
      isObject.pop()
      keys.pop()
      items.pop()
      continue
    }
    let value: unknown = root
    const top = values.length - 1
    if (top >= 0) {
      const holder = values[top] as Record<string, unknown> | unknown[] | undefined
      if (isObject[top]) {
        const key = keys[top]
        if (key === null) {
          keys[top] = keyText(tokens, index)
          continue
        }
        keys[top] = null
        value =
          holder !== undefined && Object.prototype.hasOwnProperty.call(holder, key)
            ? (holder as Record<string, unknown>)[key]
            : undefined
      } else {
        value = holder === undefined ? undefined : (holder as unknown[])[items[top]++]
      }
    }
    if (k !== OPEN_OBJECT && k !== OPEN_ARRAY) continue
    const fits =
      typeof value === 'object' && value !== null && Array.isArray(value) === (k === OPEN_ARRAY)
    if (fits) found.set(value as object, index)
    values.push(fits ? value : undefined)
    isObject.push(k === OPEN_OBJECT)
    keys.push(null)
    items.push(0)
  }
  return found
}

// Finds the first token of a value of `root`, the parse of the tokens' text, or -1 for a value
// that is not one of the document's. A container is known by its identity; any other value by
// the container that holds it and its key or index there. Each container is listed once, when
// a value in it is first looked up: looking up every item of a long list then reads the list
// once, not once per item.
export function documentLookup(
  tokens: JsonTokens,
  root: unknown,
): (value: unknown, parent?: unknown, key?: unknown) => number {
  let containers: Map<object, number> | undefined
  const listed = new Map<number, Members | null>()
  return (value, parent, key) => {
    if (tokens.count === 0) return -1
    containers ??= containerTokens(tokens, root)
    if (typeof value === 'object' && value !== null) return containers.get(value) ?? -1
    if (parent === undefined || parent === null)
      return value === root && tokens.kind[0] === SCALAR ? 0 : -1
    const at = typeof parent === 'object' ? containers.get(parent) : undefined
    if (at === undefined || (typeof key !== 'string' && typeof key !== 'number')) return -1
    const name = String(key)
    if (
      !Object.prototype.hasOwnProperty.call(parent, name) ||
      (parent as Record<string, unknown>)[name] !== value
    )
      return -1
    let members = listed.get(at)
    if (members === undefined) {
      members = membersOf(tokens, at)
      listed.set(at, members)
    }
    const found = Array.isArray(members)
      ? /^(0|[1-9]\d*)$/.test(name)
        ? members[Number(name)]
        : undefined
      : members?.get(name)
    return found ?? -1
  }
}

export function writeValueAt(
  tokens: JsonTokens,
  index: number,
  depth = 0,
  maxLength = Infinity,
): string {
  return writeTokens(tokens, index, valueEnd(tokens, index), depth, maxLength)
}
