import { describe, expect, it } from 'vitest'
import { authHeader, buildRequestHeaders, effectiveAuth, isJwt, loginBody, originOf } from './auth'
import type { AuthSettings, Environment } from '../constants'

const env = (extra: Partial<Environment> = {}): Environment => ({
  name: 'Staging',
  color: '#ef4444',
  url: 'https://staging.test',
  is_local: false,
  ...extra,
})
const local: Environment = {
  name: 'Local',
  color: '#10b981',
  url: 'http://localhost',
  is_local: true,
}
const projectBearer: AuthSettings = { type: 'bearer', bearer_token: 'p-token' }

describe('effectiveAuth', () => {
  it.each<[string, Environment | null, AuthSettings]>([
    [
      'a non-local environment with its own auth wins whole',
      env({ auth: { type: 'basic', basic_username: 'u' } }),
      { type: 'basic', basic_username: 'u' },
    ],
    [
      'an empty environment auth means no authentication',
      env({ auth: {} as AuthSettings }),
      {} as AuthSettings,
    ],
    ['an environment without auth uses the project', env(), projectBearer],
    [
      'Local always uses the project',
      { ...local, auth: { type: 'basic', basic_username: 'x' } },
      projectBearer,
    ],
    ['no environment', null, projectBearer],
  ])('%s', (_label, environment, expected) => {
    expect(effectiveAuth(environment, projectBearer)).toEqual(expected)
  })
})

describe('authHeader', () => {
  it.each<[string, AuthSettings, string | null, string | null]>([
    ['manual bearer', { type: 'bearer', bearer_token: 'abc' }, null, 'Bearer abc'],
    ['manual bearer with empty token', { type: 'bearer', bearer_token: '' }, null, null],
    [
      'automatic bearer with a token',
      { type: 'bearer', bearer_auto: true, bearer_token: 'typed' },
      'got',
      'Bearer got',
    ],
    [
      'automatic bearer without a token ignores the typed one',
      { type: 'bearer', bearer_auto: true, bearer_token: 'typed' },
      null,
      null,
    ],
    [
      'basic as UTF-8 Base64',
      { type: 'basic', basic_username: 'jürgen', basic_password: 'pä:ss' },
      null,
      `Basic ${Buffer.from('jürgen:pä:ss', 'utf8').toString('base64')}`,
    ],
    ['basic without password', { type: 'basic', basic_username: 'u' }, null, 'Basic dTo='],
    [
      'basic with empty user name',
      { type: 'basic', basic_username: '', basic_password: 'p' },
      null,
      null,
    ],
    ['sanctum', { type: 'sanctum' }, 'x', null],
    ['none', { type: 'none' }, 'x', null],
  ])('%s', (_label, auth, token, expected) => {
    expect(authHeader(auth, token)).toBe(expected)
  })
})

describe('buildRequestHeaders', () => {
  const row = (key: string, value: string, enabled = true) => ({ key, value, enabled })
  const noTokens = { bearerToken: null, xsrfToken: null }
  it.each<
    [
      string,
      ReturnType<typeof row>[],
      AuthSettings,
      { bearerToken: string | null; xsrfToken: string | null },
      [string, string][],
    ]
  >([
    [
      'later rows replace earlier ones; disabled and keyless rows are skipped',
      [row('A', '1'), row('', 'x'), row('B', '2', false), row('A', '3')],
      { type: 'none' },
      noTokens,
      [['A', '3']],
    ],
    [
      'a typed authorization row wins in any case',
      [row('authorization', 'Mine')],
      projectBearer,
      noTokens,
      [['authorization', 'Mine']],
    ],
    [
      'a disabled authorization row does not',
      [row('Authorization', 'Mine', false)],
      projectBearer,
      noTokens,
      [['Authorization', 'Bearer p-token']],
    ],
    [
      'sanctum adds Accept, Referer and the XSRF token unless typed',
      [row('accept', 'text/html')],
      { type: 'sanctum' },
      { bearerToken: null, xsrfToken: 't=1' },
      [
        ['accept', 'text/html'],
        ['Referer', 'http://base.test'],
        ['X-XSRF-TOKEN', 't=1'],
      ],
    ],
    [
      'sanctum without a token adds none',
      [],
      { type: 'sanctum' },
      noTokens,
      [
        ['Accept', 'application/json'],
        ['Referer', 'http://base.test'],
      ],
    ],
  ])('%s', (_label, rows, auth, tokens, expected) => {
    expect([...buildRequestHeaders(rows, 'http://base.test', auth, tokens)]).toEqual(expected)
  })
})

describe('login helpers', () => {
  it('sends rows with a key, as written, later ones winning', () => {
    const rows = [
      { key: 'email', value: 'a@b', is_secret: false },
      { key: '  ', value: 'x', is_secret: false },
      { key: ' email', value: 'c', is_secret: false },
      { key: 'password', value: 'p1', is_secret: true },
      { key: 'password', value: 'p2', is_secret: true },
    ]
    expect(loginBody(rows)).toBe('{"email":"a@b"," email":"c","password":"p2"}')
  })

  it.each([
    ['http://127.0.0.1:8000/api', 'http://127.0.0.1:8000'],
    ['https://A.test', 'https://a.test'],
    ['not a url', null],
    ['', null],
  ])('origin of %s', (url, origin) => {
    expect(originOf(url)).toBe(origin)
  })
})

describe('isJwt', () => {
  const part = (text: string) =>
    btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
  const header = part('{"alg":"HS256","typ":"JWT"}')
  const claims = part('{"sub":"1"}')
  it.each<[string, string | null, boolean]>([
    ['a signed token', `${header}.${claims}.c2lnbmF0dXJl`, true],
    ['an unsecured token with an empty signature', `${header}.${claims}.`, true],
    // Its base64 would hold "+" and "/".
    ['a header whose base64url uses "-" and "_"', `${part('{"a":"??>?"}')}.${claims}.c2ln`, true],
    ['a Sanctum plain-text token', '3|Jq0v1KZr8c2u9lXnB7yT', false],
    ['a hex token', 'a1b2c3d4e5f60718293a4b5c6d7e8f90', false],
    ['two dots but no JSON header', 'abc.def.ghi', false],
    ['a header that is a JSON list', `${part('[1]')}.${claims}.c2ln`, false],
    ['a header that is a JSON text', `${part('"x"')}.${claims}.c2ln`, false],
    ['a header that is not UTF-8', `${part('{"a":"\xff"}')}.${claims}.c2ln`, false],
    ['padding is not base64url', `${part('{"a":1}')}==.${claims}.c2ln`, false],
    ['an empty payload', `${header}..x`, false],
    ['four parts', `${header}.${claims}.c2ln.c2ln`, false],
    ['a blank in a part', `${header}.${claims}.a b`, false],
    ['no token', null, false],
  ])('%s', (_label, token, expected) => {
    expect(isJwt(token)).toBe(expected)
  })
})
