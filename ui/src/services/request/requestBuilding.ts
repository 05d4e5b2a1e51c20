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

export function buildUrl(baseUrl: string, uri: string, parameters: StringMap): string {
  let path = uri
  for (const [name, raw] of Object.entries(parameters)) {
    const value = encodePathValue(raw)
    if (value !== '') path = replaceFirst(path, `{${name}}`, value)
    path = replaceFirst(path, `{${name}?}`, value)
  }
  const base = baseUrl.endsWith('/') ? baseUrl.slice(0, -1) : baseUrl
  return base + (path.startsWith('/') ? path : `/${path}`)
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

export interface QueryInput {
  method: string
  bodyFields: readonly BodyField[]
  bodyValues: StringMap
  queryFieldEnabled: Record<string, boolean>
  queryParams: readonly KeyValueRow[]
}

export function queryPairs(input: QueryInput): [string, string][] {
  const pairs: [string, string][] = []
  if (sendsFieldsInQuery(input.method)) {
    for (const field of input.bodyFields) {
      const value = input.bodyValues[field.name]
      if (value === undefined || value === '') continue
      if (!field.required && input.queryFieldEnabled[field.name] === false) continue
      pairs.push([field.name, value])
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

// A text reads as a number as JavaScript's Number() reads it: blank is 0, decimal forms with
// an exponent, 0x/0o/0b literals and a signed "Infinity".
function asNumber(text: string): number | null {
  const value = Number(text)
  return Number.isNaN(value) ? null : value
}

function lastFieldTypes(fields: readonly BodyField[]): Map<string, string> {
  const types = new Map<string, string>()
  for (const field of fields) types.set(field.name, field.field_type)
  return types
}

export type BodyValue = string | number | boolean

export function convertBodyValues(
  values: StringMap,
  fields: readonly BodyField[],
): [string, BodyValue][] {
  const types = lastFieldTypes(fields)
  return Object.entries(values).map(([name, value]) => {
    const type = types.get(name)
    if (type === 'boolean') return [name, value === 'true']
    if (type === 'integer' || type === 'numeric') {
      const number = asNumber(value)
      return [name, number === null ? value : number]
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

// The values a body carries: an optional field the user left empty is left out, as it is from
// the query and the multipart form. Sent as its type's empty value (0, false, [""]) it would
// have the application judge a value nobody gave. A required field goes as it stands.
export function valuesToSend(values: StringMap, fields: readonly BodyField[]): StringMap {
  const required = new Set(fields.filter((field) => field.required).map((field) => field.name))
  const kept: StringMap = {}
  for (const [name, value] of Object.entries(values))
    if (value !== '' || required.has(name)) kept[name] = value
  return kept
}

export function buildBodyObject(
  values: StringMap,
  fields: readonly BodyField[],
  sendAsObject: boolean,
): Record<string, unknown> {
  const converted = convertBodyValues(valuesToSend(values, fields), fields)
  if (sendAsObject) return unflattenDottedKeys(converted)
  const flat = plainObject()
  for (const [name, value] of converted) flat[name] = value
  return flat
}

// JSON writes an infinite number as null, as the body text must.
export function bodyJson(body: Record<string, unknown>, indent?: number): string {
  return JSON.stringify(body, null, indent)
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

// The parts of the multipart form, in the order of the values; text values go as typed.
export async function buildMultipartParts(
  values: StringMap,
  files: ReadonlyMap<string, File> | Record<string, File>,
  sendAsObject: boolean,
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
    } else if (value !== '') {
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
