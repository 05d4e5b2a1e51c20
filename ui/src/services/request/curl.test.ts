import { execFileSync } from 'node:child_process'
import { mkdtempSync, readdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, describe, expect, it } from 'vitest'
import { buildCurlCommand, shellQuote, type CurlInput } from './curl'

const input = (extra: Partial<CurlInput> = {}): CurlInput => ({
  method: 'GET',
  url: 'http://127.0.0.1:8000/api/users?page=1',
  headers: [
    { key: 'Content-Type', value: 'application/json' },
    { key: 'Accept', value: 'application/json' },
  ],
  body: null,
  hasFileFields: false,
  bodyValues: {},
  ...extra,
})

// Runs the command text in a real POSIX shell with `curl` standing in as a function that prints
// each argument it received, in a folder of its own: what the shell passes is what the text meant,
// and nothing else may happen there.
const sandbox = mkdtempSync(join(tmpdir(), 'corvane-curl-'))
afterAll(() => rmSync(sandbox, { recursive: true, force: true }))

function argumentsOf(command: string): string[] {
  const script = `curl() { for a in "$@"; do printf '%s\\0' "$a"; done; }\n${command}\n`
  const out = execFileSync('sh', ['-c', script], { cwd: sandbox, encoding: 'utf8' })
  return out.split('\0').slice(0, -1)
}

describe('buildCurlCommand', () => {
  it('a GET with the default headers is four continued lines without -X', () => {
    const text = buildCurlCommand(input())
    expect(text.split('\n')).toEqual([
      'curl \\',
      "  --url 'http://127.0.0.1:8000/api/users?page=1' \\",
      "  -H 'Content-Type: application/json' \\",
      "  -H 'Accept: application/json'",
    ])
  })

  it.each<[string, Partial<CurlInput>, string[]]>([
    [
      'an apostrophe in a JSON body',
      { method: 'POST', body: '{"name":"O\'Brien"}' },
      [
        '-X',
        'POST',
        '--url',
        'http://127.0.0.1:8000/api/users?page=1',
        '-H',
        'Content-Type: application/json',
        '-H',
        'Accept: application/json',
        '-d',
        '{"name":"O\'Brien"}',
      ],
    ],
    [
      'values that a shell would run stay text',
      {
        method: 'POST',
        headers: [{ key: 'X', value: "$(touch pwned) `touch pwned2` '; touch pwned3; '" }],
        body: '$HOME\n; touch pwned4',
        url: "http://h.test/?q=';touch pwned5;'",
      },
      [
        '-X',
        'POST',
        '--url',
        "http://h.test/?q=';touch pwned5;'",
        '-H',
        "X: $(touch pwned) `touch pwned2` '; touch pwned3; '",
        '-d',
        '$HOME\n; touch pwned4',
      ],
    ],
    // A project URL from its .env that reads as an option: it stays the value of --url.
    [
      'a URL that starts with "-"',
      { url: '-K/proc/self/cwd/x', headers: [] },
      ['--url', '-K/proc/self/cwd/x'],
    ],
    [
      'an odd method is quoted',
      { method: 'PURGE;touch m', headers: [] },
      ['-X', 'PURGE;touch m', '--url', 'http://127.0.0.1:8000/api/users?page=1'],
    ],
    [
      'multipart: text values go with --form-string, chosen files upload, empty values go nowhere',
      {
        method: 'POST',
        headers: [],
        body: '{"ignored":true}',
        hasFileFields: true,
        bodyValues: {
          'items[0][name]': '@/etc/passwd',
          note: '<secret.txt',
          avatar: 'me "1";type=x.png',
          empty: '',
        },
        fileNames: new Set(['avatar']),
      },
      [
        '-X',
        'POST',
        '--url',
        'http://127.0.0.1:8000/api/users?page=1',
        '--form-string',
        'items[0][name]=@/etc/passwd',
        '--form-string',
        'note=<secret.txt',
        '-F',
        'avatar=@"me \\"1\\";type=x.png"',
      ],
    ],
    [
      'the cookies go as one -b after the headers, as text',
      {
        method: 'POST',
        headers: [{ key: 'Accept', value: 'application/json' }],
        body: '{}',
        cookies: "s=a'b; t=$(touch pwned6)",
      },
      [
        '-X',
        'POST',
        '--url',
        'http://127.0.0.1:8000/api/users?page=1',
        '-H',
        'Accept: application/json',
        '-b',
        "s=a'b; t=$(touch pwned6)",
        '-d',
        '{}',
      ],
    ],
    [
      'no cookies, no -b',
      { headers: [], cookies: '' },
      ['--url', 'http://127.0.0.1:8000/api/users?page=1'],
    ],
    [
      // As the send: the values stand in the query, and a form would turn the command into a POST.
      'GET or DELETE with a file field sends no form and keeps a typed Content-Type',
      {
        hasFileFields: true,
        headers: [{ key: 'Content-Type', value: 'text/plain' }],
        bodyValues: { q: 'x', avatar: '/tmp/me.png' },
        fileNames: new Set(['avatar']),
      },
      ['--url', 'http://127.0.0.1:8000/api/users?page=1', '-H', 'Content-Type: text/plain'],
    ],
    [
      'DELETE with a file field sends no form either',
      { method: 'DELETE', hasFileFields: true, headers: [], bodyValues: { q: 'x' } },
      ['-X', 'DELETE', '--url', 'http://127.0.0.1:8000/api/users?page=1'],
    ],
  ])('%s', (_label, extra, expected) => {
    const text = buildCurlCommand(input(extra))
    expect(argumentsOf(text)).toEqual(expected)
    expect(readdirSync(sandbox)).toEqual([])
  })

  it('shellQuote replaces every apostrophe', () => {
    expect(shellQuote("a'b''c")).toBe("a'\\''b'\\'''\\''c")
  })
})
