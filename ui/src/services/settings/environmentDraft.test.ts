import { describe, expect, it } from 'vitest'
import type { AuthSettings, Environment } from '../constants'
import {
  activeIndexOf,
  addEnvironment,
  addLoginField,
  chooseAuthType,
  chooseBearerMode,
  copyEnvironment,
  createDraft,
  cutName,
  hasInvalidEnvironment,
  liveRequestToSave,
  nameError,
  removeEnvironment,
  urlError,
} from './environmentDraft'

const CREDENTIALS =
  'Remove the user name and password from the URL and use Basic authentication instead.'

const env = (name: string, url = `https://${name.toLowerCase()}.test`): Environment => ({
  name,
  color: '#ef4444',
  url,
  is_local: false,
})

describe('environment URL rule', () => {
  it.each<[string, string | null]>([
    ['https://staging.example.com', null],
    ['http://127.0.0.1:8000', null],
    ['  http://localhost:8000/api  ', null],
    ['HTTP://Example.COM', null],
    ['', 'URL is required'],
    ['   ', 'URL is required'],
    ['localhost', 'Invalid URL'],
    ['127.0.0.1:8000', 'Invalid URL'],
    ['http://', 'Invalid URL'],
    ['http://exa mple.com', 'Invalid URL'],
    ['localhost:8000', 'URL must start with http:// or https://'],
    ['staging.test:443', 'URL must start with http:// or https://'],
    ['ftp://files.example.com', 'URL must start with http:// or https://'],
    ['file:///etc/hosts', 'URL must start with http:// or https://'],
    ['mailto:dev@example.com', 'URL must start with http:// or https://'],
    // A user name or password would be kept in the settings document in the clear.
    ['https://dev:s3cret@staging.test', CREDENTIALS],
    ['https://dev@staging.test', CREDENTIALS],
    ['http://:s3cret@127.0.0.1:8000', CREDENTIALS],
    ['  https://dev%40corp:p%3Ass@staging.test/api  ', CREDENTIALS],
    ['https://staging.test/users/@me?next=a:b@c', null],
  ])('%j gives %j', (url, expected) => {
    expect(urlError(url)).toBe(expected)
  })
})

describe('environment name', () => {
  it.each<[string, string]>([
    ['Production-EU', 'Production'],
    ['abcdefghijklmno', 'abcdefghij'],
    ['Staging', 'Staging'],
    ['0123456789', '0123456789'],
    ['  padded  x', '  padded  '],
    ['', ''],
  ])('%j is kept as %j', (typed, kept) => {
    expect(cutName(typed)).toBe(kept)
  })

  it.each<[string, string | null]>([
    ['', 'Name is required'],
    ['   ', 'Name is required'],
    [' a ', null],
  ])('%j gives %j', (name, expected) => {
    expect(nameError(name)).toBe(expected)
  })
})

describe('validity of the list', () => {
  it.each<[string, (envs: Environment[]) => void, boolean]>([
    ['all fine', () => {}, false],
    ['a blank name', (envs) => (envs[1].name = ' '), true],
    ['a bare host', (envs) => (envs[0].url = 'staging'), true],
    ['a host and port without a scheme', (envs) => (envs[0].url = 'localhost:8000'), true],
    ['two equal names', (envs) => (envs[1].name = envs[0].name), false],
    ['a password in a URL', (envs) => (envs[1].url = 'https://dev:s3cret@prod.test'), true],
  ])('%s: invalid %s', (_label, change, invalid) => {
    const draft = createDraft([env('Staging'), env('Prod')], 0)
    change(draft.rows.map((row) => row.env))
    expect(hasInvalidEnvironment(draft)).toBe(invalid)
    expect(liveRequestToSave(draft) === null).toBe(invalid)
  })

  it('a new environment blocks saving until its name and URL are filled', () => {
    const draft = createDraft([env('Staging')], 1)
    const row = addEnvironment(draft)
    expect(row.env).toEqual({ name: '', color: '#f97316', url: '', is_local: false })
    expect(Object.values(draft.nameErrors)).toEqual(['Name is required'])
    expect(Object.values(draft.urlErrors)).toEqual(['URL is required'])
    expect(liveRequestToSave(draft)).toBeNull()
    row.env.name = 'QA'
    row.env.url = 'https://qa.test'
    // The recorded errors still hold until the fields are checked again.
    expect(liveRequestToSave(draft)).toBeNull()
    draft.nameErrors = {}
    draft.urlErrors = {}
    expect(liveRequestToSave(draft)?.environments.map((e) => e.name)).toEqual(['Staging', 'QA'])
  })

  it('the palette goes round after twelve environments', () => {
    const draft = createDraft([], 0)
    const colors = Array.from({ length: 13 }, () => addEnvironment(draft).env.color)
    expect(colors[0]).toBe('#ef4444')
    expect(colors[11]).toBe('#f43f5e')
    expect(colors[12]).toBe('#ef4444')
  })

  it('stored entries that break the rules show their errors from the start', () => {
    const draft = createDraft([env('Ok'), env('', 'localhost:8000')], 0)
    expect(Object.values(draft.nameErrors)).toEqual(['Name is required'])
    expect(Object.values(draft.urlErrors)).toEqual(['URL must start with http:// or https://'])
    expect(draft.nameErrors[draft.rows[0].id]).toBeUndefined()
  })

  it('the buffer is a copy: editing it leaves the stored list and its login rows alone', () => {
    const stored: Environment[] = [
      {
        ...env('Staging'),
        auth: {
          type: 'sanctum',
          sanctum_login_fields: [{ key: 'email', value: 'a', is_secret: false }],
        },
      },
    ]
    const draft = createDraft(stored, 0)
    draft.rows[0].env.auth!.sanctum_login_fields![0].value = 'changed'
    draft.rows[0].env.name = 'Other'
    expect(stored[0].name).toBe('Staging')
    expect(stored[0].auth!.sanctum_login_fields![0].value).toBe('a')
    expect(copyEnvironment(stored[0])).toEqual(stored[0])
  })
})

describe('removing an environment keeps the active one', () => {
  // Stored: Local (0), A (1), B (2), C (3).
  it.each<[number, string, number, string]>([
    [2, 'A', 1, 'B'],
    [2, 'B', 0, 'Local'],
    [2, 'C', 2, 'B'],
    [3, 'A', 2, 'C'],
    [3, 'C', 0, 'Local'],
    [1, 'A', 0, 'Local'],
    [0, 'A', 0, 'Local'],
    [7, 'A', 0, 'Local'],
  ])('active %i, removing %s: active_index %i (%s)', (active, removed, index, name) => {
    const draft = createDraft([env('A'), env('B'), env('C')], active)
    removeEnvironment(draft, draft.rows.find((row) => row.env.name === removed)!.id)
    const saved = liveRequestToSave(draft)!
    expect(saved.active_index).toBe(index)
    expect(index === 0 ? 'Local' : saved.environments[index - 1].name).toBe(name)
  })

  it('two removals in a row still follow the entry', () => {
    const draft = createDraft([env('A'), env('B'), env('C'), env('D')], 4)
    removeEnvironment(draft, draft.rows[0].id)
    removeEnvironment(draft, draft.rows[0].id)
    expect(activeIndexOf(draft)).toBe(2)
    expect(draft.rows.map((row) => row.env.name)).toEqual(['C', 'D'])
  })

  it('the removed entry takes its recorded errors with it', () => {
    const draft = createDraft([env('A'), env('B', 'bad')], 0)
    expect(hasInvalidEnvironment(draft)).toBe(true)
    removeEnvironment(draft, draft.rows[1].id)
    expect(hasInvalidEnvironment(draft)).toBe(false)
  })
})

describe('authentication override edits', () => {
  it('choosing Sanctum fills the default login rows only when there are none', () => {
    const auth = { type: 'none' as const, sanctum_login_fields: [] }
    chooseAuthType(auth, 'sanctum')
    expect(auth.sanctum_login_fields.map((f: { key: string }) => f.key)).toEqual([
      'email',
      'password',
    ])
    const kept = {
      type: 'none' as const,
      sanctum_login_fields: [{ key: 'user', value: 'x', is_secret: false }],
    }
    chooseAuthType(kept, 'sanctum')
    expect(kept.sanctum_login_fields).toEqual([{ key: 'user', value: 'x', is_secret: false }])
  })

  it('switching from Sanctum to Basic keeps the Sanctum keys', () => {
    const auth = { type: 'sanctum' as const, sanctum_login_endpoint: '/auth', basic_username: 'u' }
    chooseAuthType(auth, 'basic')
    expect(auth).toEqual({ type: 'basic', sanctum_login_endpoint: '/auth', basic_username: 'u' })
  })

  it.each([
    [
      {},
      {
        bearer_auto_endpoint: '/api/login',
        bearer_auto_token_path: 'data.access_token',
        rows: ['email', 'password'],
      },
    ],
    [
      {
        bearer_auto_endpoint: '/token',
        bearer_auto_token_path: 'token',
        bearer_auto_fields: [{ key: 'name', value: '', is_secret: false }],
      },
      { bearer_auto_endpoint: '/token', bearer_auto_token_path: 'token', rows: ['name'] },
    ],
  ])('Automatic fills only what is empty (%j)', (start, expected) => {
    const auth: AuthSettings = { type: 'bearer', ...start }
    chooseBearerMode(auth, true)
    expect({
      bearer_auto_endpoint: auth.bearer_auto_endpoint,
      bearer_auto_token_path: auth.bearer_auto_token_path,
      rows: auth.bearer_auto_fields!.map((f) => f.key),
    }).toEqual(expected)
    expect(auth.bearer_auto).toBe(true)
  })

  it('no more than five login rows', () => {
    const rows = [] as { key: string; value: string; is_secret: boolean }[]
    const answers = Array.from({ length: 6 }, () => addLoginField(rows))
    expect(answers).toEqual([true, true, true, true, true, false])
    expect(rows).toHaveLength(5)
  })
})
