// How the request builder's state becomes the request that goes out: the URL from the base
// URL, the route's URI and the path parameter values; the query string; and the body, a JSON
// text with typed values (optionally nested) or a multipart form. Nothing here fails.
import type { BodyField } from '../../host/commands'
import type { MultipartPart } from '../../host/http'

export interface KeyValueRow {
  key: string
  value: string
  enabled: boolean
}

export type StringMap = Record<string, string>

// Methods whose field values travel in the query instead of a body.
export function sendsFieldsInQuery(method: string): boolean {
  return method === 'GET' || method === 'DELETE'
}

// Replaces the first occurrence of a text literally: "$&" or "$1" in a value stay as typed.
function replaceFirst(text: string, search: string, replacement: string): string {
  const at = text.indexOf(search)
  return at < 0 ? text : text.slice(0, at) + replacement + text.slice(at + search.length)
}

// What may stand as it is in a URL path segment (RFC 3986's unreserved characters, its
// sub-delimiters, ":" and "@") and "/", which a value may use to fill several segments.
const PATH_SAFE = /[A-Za-z0-9\-._~!$&'()*+,;=:@/]/
const ESCAPE = /^%[0-9A-Fa-f]{2}/

const percentByte = (byte: number): string => `%${byte.toString(16).toUpperCase().padStart(2, '0')}`

// A parameter value as it can stand in a URL path: every other character is percent-encoded
// as UTF-8. A value taken as typed would leave a blank, "?" or "#" in the URL, which either
// cannot be sent or ends the path where the value meant none. A "%" that starts a valid escape
// is kept, so that a value typed already encoded goes out as typed; any other "%" is encoded.
// A segment of the value that is "." or ".." is encoded as well: taken as a dot segment it
// would climb out of the value's own place in the path and reach another route.
export function encodePathValue(value: string): string {
  const encoder = new TextEncoder()
  const encodeSegment = (segment: string): string => {
    if (segment === '.' || segment === '..') return segment.replace(/\./g, '%2E')
    let out = ''
    for (let at = 0; at < segment.length;) {
      const char = String.fromCodePoint(segment.codePointAt(at) ?? 0)
      if (char === '%' && ESCAPE.test(segment.slice(at, at + 3))) {
        out += segment.slice(at, at + 3)
        at += 3
        continue
      }
      if (PATH_SAFE.test(char)) out += char
      else for (const byte of encoder.encode(char)) out += percentByte(byte)
      at += char.length
    }
    return out
  }
  return value.split('/').map(encodeSegment).join('/')
}

// Removes an optional placeholder left empty; where it fills a whole path segment, the "/"
// before it goes too, so that "posts/{post?}" reaches "posts" rather than "posts/".
function dropOptional(path: string, placeholder: string): string {
  const at = path.indexOf(placeholder)
  if (at < 0) return path
  const end = at + placeholder.length
  const wholeSegment = at > 0 && path[at - 1] === '/' && (end === path.length || path[end] === '/')
  const from = wholeSegment ? at - 1 : at
  return path.slice(0, from) + path.slice(end)
}

export function buildUrl(baseUrl: string, uri: string, parameters: StringMap): string {
  let path = uri
  for (const [name, raw] of Object.entries(parameters)) {
    const value = encodePathValue(raw)
    if (value !== '') path = replaceFirst(path, `{${name}}`, value)
    path = value === '' ? dropOptional(path, `{${name}?}`) : replaceFirst(path, `{${name}?}`, value)
  }
  const base = baseUrl.endsWith('/') ? baseUrl.slice(0, -1) : baseUrl
  return base + (path.startsWith('/') ? path : `/${path}`)
}

// The required path parameters of a URI ("{name}") that have no value: sent as it stands, the
// placeholder's literal text would reach whatever route answers it.
export function missingPathParameters(uri: string, parameters: StringMap): string[] {
  const missing: string[] = []
  for (const [, name] of uri.matchAll(/\{([^{}?]+)\}/g))
    if ((parameters[name] ?? '') === '' && !missing.includes(name)) missing.push(name)
  return missing
}

// The application/x-www-form-urlencoded serializer: UTF-8, a space as "+", every byte other
// than ASCII letters, digits and "*-._" percent-encoded.
export function formEncode(text: string): string {
  let out = ''
  for (const byte of new TextEncoder().encode(text)) {
    const char = String.fromCharCode(byte)
    if (/[A-Za-z0-9*\-._]/.test(char)) out += char
    else if (byte === 0x20) out += '+'
    else out += percentByte(byte)
  }
  return out
}

// The names of the fields the user has set, to a value or to nothing: a field set to an empty
// value is sent empty, one nobody touched is not sent at all.
export type SetFields = Readonly<Record<string, boolean>>

// Whether a field's value goes out: it has one, or the user set it (even to nothing).
export function isSent(name: string, values: StringMap, setFields: SetFields = {}): boolean {
  const value = values[name]
  return (value !== undefined && value !== '') || setFields[name] === true
}

// A field name in the form PHP reads a query or form name by: "ids.*" is "ids[]" (one more
// item of the list), "filter.status" is "filter[status]", and "items.*.sku" or "items.0.sku"
// is "items[0][sku]" (a "*" inside a name is the list's first item, as in a JSON body). A
// dotted name would reach the application as "ids_*" or "filter_status".
export function queryKey(name: string): string {
  if (!name.includes('.')) return name
  const [first, ...rest] = name.split('.')
  return (
    first +
    rest
      .map((segment, at) =>
        segment === '*' ? (at === rest.length - 1 ? '[]' : '[0]') : `[${segment}]`,
      )
      .join('')
  )
}

export interface QueryInput {
  method: string
  bodyFields: readonly BodyField[]
  bodyValues: StringMap
  setFields?: SetFields
  queryFieldEnabled: Record<string, boolean>
  queryParams: readonly KeyValueRow[]
}

export function queryPairs(input: QueryInput): [string, string][] {
  const pairs: [string, string][] = []
  if (sendsFieldsInQuery(input.method)) {
    for (const field of input.bodyFields) {
      if (!isSent(field.name, input.bodyValues, input.setFields)) continue
      if (!field.required && input.queryFieldEnabled[field.name] === false) continue
      pairs.push([queryKey(field.name), input.bodyValues[field.name] ?? ''])
    }
  }
  for (const row of input.queryParams) {
    if (row.enabled && row.key !== '') pairs.push([row.key, row.value])
  }
  return pairs
}

export function queryString(input: QueryInput): string {
  return queryPairs(input)
    .map(([key, value]) => `${formEncode(key)}=${formEncode(value)}`)
    .join('&')
}

export function withQuery(url: string, query: string): string {
  if (url === '') return ''
  return query === '' ? url : `${url}?${query}`
}

// A number as the user typed it, written into the JSON text digit for digit: read through a
// double, 9007199254740993 would arrive as 9007199254740992 and 0.1 + more digits rounded.
export class JsonNumber {
  constructor(readonly text: string) {}
}

// PHP's reading of a numeric string: blanks around it, an optional sign, digits with an
// optional fraction (either side of the point may be empty, not both), an optional exponent.
const NUMBER_TEXT = /^[ \t\n\r\v\f]*([+-]?)([0-9]*)(?:\.([0-9]*))?([eE][+-]?[0-9]+)?[ \t\n\r\v\f]*$/

// The JSON number text of a typed number, or null when the text is not a number. JSON allows
// neither a "+", nor leading zeros, nor a point without digits on both sides, so those are
// written in JSON's form; every digit typed is kept ("-0" stays negative zero, "1.50" keeps its
// zero), and so is the kind of number PHP reads of the text.
export function jsonNumberText(text: string): string | null {
  const match = NUMBER_TEXT.exec(text)
  if (!match) return null
  const [, sign, whole, fraction, exponent] = match
  if (whole === '' && !fraction) return null
  const integer = whole.replace(/^0+(?=[0-9])/, '') || '0'
  // A point typed makes the number a decimal one ("61." is 61.0 to PHP, not the integer 61).
  const point = fraction === undefined ? '' : `.${fraction || '0'}`
  return `${sign === '-' ? '-' : ''}${integer}${point}${exponent ?? ''}`
}

// A number field holding only blanks (PHP's, around a numeric string) holds no number at all.
const isBlankNumber = (text: string): boolean => /^[ \t\n\r\v\f]*$/.test(text)

// Text in a number field that is neither blank nor a number.
export function isInvalidNumberText(text: string): boolean {
  return !isBlankNumber(text) && jsonNumberText(text) === null
}

const isNumberType = (type: string | undefined): boolean => type === 'integer' || type === 'numeric'

function lastFieldTypes(fields: readonly BodyField[]): Map<string, string> {
  const types = new Map<string, string>()
  for (const field of fields) types.set(field.name, field.field_type)
  return types
}

// The number fields that go out with text that is not a number: the send is refused naming
// them, as the application would otherwise judge whatever the text was turned into.
export function invalidNumberFields(
  fields: readonly BodyField[],
  values: StringMap,
  setFields: SetFields = {},
): string[] {
  const types = lastFieldTypes(fields)
  const invalid: string[] = []
  for (const [name, value] of Object.entries(values)) {
    if (!isNumberType(types.get(name)) || !isSent(name, values, setFields)) continue
    if (isInvalidNumberText(value) && !invalid.includes(name)) invalid.push(name)
  }
  return invalid
}

export type BodyValue = string | boolean | JsonNumber | null

// A boolean is true or false by its choice; a number goes as typed; a number or boolean set to
// nothing goes as null (how a nullable column is cleared). Text that is not a number stays
// text: a send refuses it beforehand, and a copied command shows it as typed.
export function convertBodyValues(
  values: StringMap,
  fields: readonly BodyField[],
): [string, BodyValue][] {
  const types = lastFieldTypes(fields)
  return Object.entries(values).map(([name, value]) => {
    const type = types.get(name)
    if (type === 'boolean') return [name, value === '' ? null : value === 'true']
    if (isNumberType(type)) {
      if (isBlankNumber(value)) return [name, null]
      const number = jsonNumberText(value)
      return [name, number === null ? value : new JsonNumber(number)]
    }
    return [name, value]
  })
}

// A segment made only of digits, or "*", addresses a list position.
function isIndexSegment(segment: string): boolean {
  return segment === '*' || /^[0-9]+$/.test(segment)
}

function segmentKey(segment: string): string | number {
  if (segment === '*') return 0
  return /^[0-9]+$/.test(segment) ? Number(segment) : segment
}

type Container = Record<string, unknown> | unknown[]

function isContainer(value: unknown): value is Container {
  return typeof value === 'object' && value !== null
}

// Objects without a prototype, so that a field named "__proto__" is a key like any other.
function plainObject(): Record<string, unknown> {
  return Object.create(null) as Record<string, unknown>
}

export function unflattenDottedKeys(entries: Iterable<[string, unknown]>): Record<string, unknown> {
  const root = plainObject()
  for (const [name, value] of entries) {
    const segments = name.split('.')
    let current: Container = root
    for (let i = 0; i < segments.length - 1; i++) {
      const key = segmentKey(segments[i])
      const slot: unknown = (current as Record<string | number, unknown>)[key]
      if (!isContainer(slot)) {
        const next: Container = isIndexSegment(segments[i + 1]) ? [] : plainObject()
        ;(current as Record<string | number, unknown>)[key] = next
        current = next
      } else {
        current = slot
      }
    }
    ;(current as Record<string | number, unknown>)[segmentKey(segments[segments.length - 1])] =
      value
  }
  return root
}

export function toBracketKey(name: string): string {
  if (!name.includes('.')) return name
  const [first, ...rest] = name.split('.')
  return first + rest.map((segment) => `[${segment === '*' ? '0' : segment}]`).join('')
}

// The values a body carries: those that hold something, and those the user set to nothing. A
// field nobody touched is left out, required or not: sent as its type's empty value (0, false,
// [""]) it would have the application judge a value nobody gave.
export function valuesToSend(values: StringMap, setFields: SetFields = {}): StringMap {
  const kept: StringMap = {}
  for (const [name, value] of Object.entries(values))
    if (isSent(name, values, setFields)) kept[name] = value
  return kept
}

export function buildBodyObject(
  values: StringMap,
  fields: readonly BodyField[],
  sendAsObject: boolean,
  setFields: SetFields = {},
): Record<string, unknown> {
  const converted = convertBodyValues(valuesToSend(values, setFields), fields)
  if (sendAsObject) return unflattenDottedKeys(converted)
  const flat = plainObject()
  for (const [name, value] of converted) flat[name] = value
  return flat
}

// The JSON text of a body, compact or indented as JSON.stringify indents. Written here rather
// than by JSON.stringify, which knows only doubles: a typed number goes out as its own text. A
// gap in a list is written as null.
export function bodyJson(body: Record<string, unknown>, indent?: number): string {
  const pad = indent ? ' '.repeat(indent) : ''
  const block = (open: string, items: string[], close: string, depth: string): string => {
    if (items.length === 0) return open + close
    if (!pad) return `${open}${items.join(',')}${close}`
    const inner = depth + pad
    return `${open}\n${inner}${items.join(`,\n${inner}`)}\n${depth}${close}`
  }
  const write = (value: unknown, depth: string): string => {
    if (value instanceof JsonNumber) return value.text
    if (value === null || value === undefined) return 'null'
    if (Array.isArray(value))
      return block(
        '[',
        Array.from(value, (item) => write(item, depth + pad)),
        ']',
        depth,
      )
    if (typeof value === 'object') {
      const record = value as Record<string, unknown>
      const items = Object.keys(record).map(
        (key) => `${JSON.stringify(key)}:${pad ? ' ' : ''}${write(record[key], depth + pad)}`,
      )
      return block('{', items, '}', depth)
    }
    // Strings and booleans; a number that is not finite is written as null, as JSON must.
    return JSON.stringify(value) ?? 'null'
  }
  return write(body, '')
}

export function hasFileField(fields: readonly BodyField[]): boolean {
  return fields.some((field) => field.field_type === 'file')
}

// Whether the request goes with a multipart form: a method with a body, for a route with a file
// field. Only then is the facility's own Content-Type, with its boundary, the one that goes.
export function sendsForm(method: string, fields: readonly BodyField[]): boolean {
  return !sendsFieldsInQuery(method) && hasFileField(fields)
}

export function hasNestedFields(fields: readonly BodyField[]): boolean {
  return fields.some((field) => field.name.includes('.'))
}

function readFile(file: File): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer))
    reader.onerror = () => reject(reader.error ?? new Error(`Failed to read ${file.name}`))
    reader.readAsArrayBuffer(file)
  })
}

// The parts of the multipart form, in the order of the values; text values go as typed, an
// empty one only when the user set it to nothing.
export async function buildMultipartParts(
  values: StringMap,
  files: ReadonlyMap<string, File> | Record<string, File>,
  sendAsObject: boolean,
  setFields: SetFields = {},
): Promise<MultipartPart[]> {
  const fileOf = (name: string): File | undefined =>
    files instanceof Map ? files.get(name) : (files as Record<string, File>)[name]
  const parts: MultipartPart[] = []
  for (const [name, value] of Object.entries(values)) {
    const partName = sendAsObject ? toBracketKey(name) : name
    const file = fileOf(name)
    if (file) {
      parts.push({
        name: partName,
        fileName: file.name,
        contentType: file.type || 'application/octet-stream',
        bytes: await readFile(file),
      })
    } else if (isSent(name, values, setFields)) {
      parts.push({ name: partName, value })
    }
  }
  return parts
}

const asciiLower = (text: string): string => text.replace(/[A-Z]/g, (char) => char.toLowerCase())

// Header names carry no letter case on the wire, so entries whose names differ only in case
// go out as one header under the first of their names, the values joined by ", " in order.
// Only ASCII letters fold: a name with other letters is not a header name the facility sends.
export function headerLines(headers: Iterable<[string, string]>): [string, string][] {
  const lines: [string, string][] = []
  const lineOf = new Map<string, [string, string]>()
  for (const [name, value] of headers) {
    const key = asciiLower(name)
    const line = lineOf.get(key)
    if (line) {
      line[1] = `${line[1]}, ${value}`
    } else {
      const fresh: [string, string] = [name, value]
      lineOf.set(key, fresh)
      lines.push(fresh)
    }
  }
  return lines
}

const listed = (names: readonly string[]): string => names.map((name) => `"${name}"`).join(', ')

export function missingPathParametersText(names: readonly string[]): string {
  const list = names.map((name) => `{${name}}`).join(', ')
  return names.length === 1
    ? `The path parameter ${list} has no value.`
    : `The path parameters ${list} have no value.`
}

export function invalidNumbersText(names: readonly string[]): string {
  return names.length === 1
    ? `${listed(names)} is not a number.`
    : `${listed(names)} are not numbers.`
}

// A required field is empty when no file is chosen for a file field, or when its value is
// absent or blank for any other.
export function missingRequiredFields(
  fields: readonly BodyField[],
  values: StringMap,
  files: Record<string, File | undefined>,
): string[] {
  return fields
    .filter((field) => field.required)
    .filter((field) =>
      field.field_type === 'file' ? !files[field.name] : (values[field.name] ?? '').trim() === '',
    )
    .map((field) => field.name)
}
