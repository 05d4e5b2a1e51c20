// What the application reads of a request is what PHP decodes of it: generated field values
// go through the request building and then through PHP's own readers, `json_decode` for a
// JSON body and `parse_str` for a query, and what PHP holds is compared with what was typed.
import { execFileSync } from 'node:child_process'
import { describe, expect, it } from 'vitest'
import { seededRandom, type SeededRandom as Random } from '../../../tests/seededRandom'
import type { BodyField } from '../../host/commands'
import { bodyJson, buildBodyObject, invalidNumberFields, queryString } from './requestBuilding'

const field = (name: string, field_type: string): BodyField => ({
  name,
  field_type,
  required: false,
  rules_raw: '',
  source: 'validated',
})

// Runs a PHP script over a JSON document on standard input and answers its JSON output.
function php<T>(script: string, input: unknown): T {
  const out = execFileSync('php', ['-d', 'display_errors=stderr', '-r', script], {
    input: JSON.stringify(input),
    encoding: 'utf8',
    maxBuffer: 64 * 1024 * 1024,
  })
  return JSON.parse(out) as T
}

const BLANKS = [' ', '\t', '\n', '\r', '\v', '\f']
const digits = (random: Random, count: number) =>
  Array.from({ length: count }, () => random.below(10)).join('')

// Number spellings a user may type, most of them valid, past 2^53 and 2^63 included, and text
// that is not a number.
function typedNumber(random: Random): string {
  const sign = random.pick(['', '', '-', '+'])
  const zeros = random.pick(['', '', '0', '00'])
  const blank = () => (random.below(6) === 0 ? random.pick(BLANKS) : '')
  const kind = random.below(9)
  let core: string
  if (kind === 0) core = digits(random, 1 + random.below(30))
  else if (kind === 1)
    core = random.pick([
      '9007199254740993',
      '9223372036854775807',
      '9223372036854775808',
      '18446744073709551616',
    ])
  else if (kind === 2)
    core = `${digits(random, 1 + random.below(20))}.${digits(random, random.below(25))}`
  else if (kind === 3) core = `.${digits(random, 1 + random.below(20))}`
  else if (kind === 4)
    core = `${digits(random, 1 + random.below(4))}${random.pick(['', '.5', '.'])}${random.pick(['e', 'E'])}${random.pick(['', '+', '-'])}${random.below(420)}`
  else if (kind === 5) core = random.pick(['0', '0.0', '0e0', '0.000'])
  else if (kind === 6)
    core = random.pick([
      'abc',
      '0x10',
      '0o7',
      '0b1',
      '1e',
      'e5',
      '.',
      '1.2.3',
      '--1',
      '1 2',
      'Infinity',
      'NaN',
      '1_000',
      '١٢',
      '\u00a012',
      '12abc',
      '1e5.5',
      '+',
      '',
    ])
  else if (kind === 7)
    core = `${digits(random, 1 + random.below(3))}${random.pick(['a', ',5', "'", '%'])}`
  else core = digits(random, 1 + random.below(17))
  return `${blank()}${sign}${zeros}${core}${blank()}`
}

// PHP gives each case its reading of the typed text as a number (`is_numeric`, and the value
// of an integer or float literal: an integer past 64 bits stays its digits, as
// JSON_BIGINT_AS_STRING keeps it) beside its `json_decode` of the body that went out.
const NUMBER_SCRIPT = String.raw`
function describe($v) {
  if (is_int($v)) return "int:$v";
  if (is_string($v)) return "string:$v";
  if (is_null($v)) return "null";
  if (is_float($v)) {
    if (is_nan($v)) return "float:nan";
    if (is_infinite($v)) return $v > 0 ? "float:inf" : "float:-inf";
    return "float:" . sprintf("%.17g", $v);
  }
  return gettype($v);
}
function expected($typed) {
  $t = trim($typed, " \t\n\r\v\f");
  if (preg_match('/^([+-]?)0*([0-9]+)$/', $t, $m)) {
    $canon = ($m[1] === '-' ? '-' : '') . $m[2];
    $int = filter_var($canon, FILTER_VALIDATE_INT);
    return $int === false ? "string:$canon" : "int:$int";
  }
  return describe((float) $t);
}
$out = [];
foreach (json_decode(file_get_contents('php://stdin'), true) as $case) {
  $row = ['numeric' => is_numeric($case['typed'])];
  if ($case['body'] !== null) {
    $body = json_decode($case['body'], true, 512, JSON_BIGINT_AS_STRING);
    $row['valid'] = json_last_error() === JSON_ERROR_NONE;
    $row['got'] = $row['valid'] ? describe($body['v']) : json_last_error_msg();
    $row['want'] = $row['numeric'] ? expected($case['typed']) : 'null';
  }
  $out[] = $row;
}
echo json_encode($out);
`

describe('typed numbers against PHP', () => {
  it('go out as the number typed, and text PHP reads as no number is refused', () => {
    const random = seededRandom(48)
    const fields = [field('v', 'integer')]
    const cases = Array.from({ length: 4000 }, () => {
      const typed = typedNumber(random)
      const refused = invalidNumberFields(fields, { v: typed }, { v: true }).length > 0
      const body = refused
        ? null
        : bodyJson(buildBodyObject({ v: typed }, fields, false, { v: true }))
      return { typed, refused, body }
    })
    const read = php<{ numeric: boolean; valid?: boolean; got?: string; want?: string }[]>(
      NUMBER_SCRIPT,
      cases,
    )
    for (const [index, { typed, refused, body }] of cases.entries()) {
      const blank = /^[ \t\n\r\v\f]*$/.test(typed)
      const answer = read[index]
      // Refused exactly where PHP sees no number; a blank text is the field set to nothing.
      expect(refused, JSON.stringify(typed)).toBe(!answer.numeric && !blank)
      if (body === null) continue
      expect(answer.valid, body).toBe(true)
      expect(answer.got, `${JSON.stringify(typed)} went as ${body}`).toBe(answer.want)
    }
    // The generator reaches every kind it means to.
    expect(cases.some((each) => each.refused)).toBe(true)
    expect(read.some((each) => each.got?.startsWith('string:'))).toBe(true)
    expect(read.some((each) => each.got === 'float:-0')).toBe(true)
  })
})

// A nested value of query fields: text at the leaves, lists and objects above them.
type Value = string | Value[] | { [key: string]: Value }

const PIECES = [
  'a',
  'Z',
  '5',
  'é',
  '😀',
  ' ',
  '&',
  '=',
  '+',
  '%',
  '%41',
  '[',
  ']',
  '#',
  '?',
  '/',
  '\n',
  '.',
  '*',
  '"',
  "'",
  '',
]
const KEYS = ['id', 'status', 'sku', 'é', 'a-b', 'x_y', '7', '07', 'Name']

function text(random: Random): string {
  return Array.from({ length: random.below(5) }, () => random.pick(PIECES)).join('')
}

function value(random: Random, depth: number): Value {
  const kind = depth >= 3 ? 0 : random.below(3)
  if (kind === 0) return text(random)
  if (kind === 1) return Array.from({ length: 1 + random.below(3) }, () => value(random, depth + 1))
  const object: { [key: string]: Value } = {}
  for (let count = 1 + random.below(3); count > 0; count--)
    object[random.pick(KEYS)] = value(random, depth + 1)
  return object
}

// The dotted field names a value is given by, each with its text, in the order PHP meets them.
// A list's first item is written "*" at random: at the end of a name it is the next item, and
// inside one the first, as in a route's rules.
function flatten(random: Random, prefix: string, item: Value, out: [string, string][]): void {
  if (typeof item === 'string') {
    out.push([prefix, item])
    return
  }
  const entries: [string, Value][] = Array.isArray(item)
    ? item.map((each, index) => [index === 0 && random.below(2) === 0 ? '*' : String(index), each])
    : Object.entries(item)
  for (const [key, each] of entries) flatten(random, `${prefix}.${key}`, each, out)
}

const QUERY_SCRIPT = String.raw`
$out = [];
foreach (json_decode(file_get_contents('php://stdin'), true) as $case) {
  parse_str($case['query'], $read);
  $out[] = ['same' => $read === $case['expected'], 'read' => $read];
}
echo json_encode($out, JSON_PARTIAL_OUTPUT_ON_ERROR);
`

describe('lists and nested fields in the query against PHP', () => {
  it('reach parse_str as the structure the fields spell', () => {
    const random = seededRandom(4848)
    const cases = Array.from({ length: 1500 }, () => {
      const expected: { [key: string]: Value } = {}
      for (let count = 1 + random.below(3); count > 0; count--)
        expected[random.pick(['ids', 'filter', 'items', 'q', 'tags'])] = value(random, 0)
      const pairs: [string, string][] = []
      for (const [name, each] of Object.entries(expected)) flatten(random, name, each, pairs)
      const names = pairs.map(([name]) => name)
      const query = queryString({
        method: 'GET',
        bodyFields: names.map((name) => field(name, 'string')),
        bodyValues: Object.fromEntries(pairs),
        setFields: Object.fromEntries(names.map((name) => [name, true])),
        queryFieldEnabled: {},
        queryParams: [],
      })
      return { query, expected }
    })
    const read = php<{ same: boolean; read: unknown }[]>(QUERY_SCRIPT, cases)
    for (const [index, { query, expected }] of cases.entries())
      expect(
        read[index].same,
        `${query} read as ${JSON.stringify(read[index].read)}, meant ${JSON.stringify(expected)}`,
      ).toBe(true)
  })
})
