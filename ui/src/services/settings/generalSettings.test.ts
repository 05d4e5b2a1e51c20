import { describe, expect, it } from 'vitest'
import {
  authFormFrom,
  authFormPatch,
  clampTimeout,
  keptLoginFields,
  sanctumFormPatch,
  type AuthForm,
} from './generalSettings'
import type { AuthSettings, LoginField } from '../constants'
import { applySettingsPatch, mergeSettings } from './settings'

const EMAIL: LoginField = { key: 'email', value: 'dev@example.test', is_secret: false }
const PASSWORD: LoginField = { key: 'password', value: 'secret', is_secret: true }
const BLANK: LoginField = { key: '  ', value: 'typed but keyless', is_secret: false }

// A stored `auth` holding a value for every key, so that what a save keeps or removes shows.
const FULL: AuthSettings = {
  type: 'none',
  bearer_token: 'tok',
  bearer_auto: false,
  bearer_auto_endpoint: '/api/auth',
  bearer_auto_fields: [EMAIL],
  bearer_auto_token_path: 'token',
  basic_username: 'ann',
  basic_password: 'pw',
  sanctum_csrf_endpoint: '/csrf',
  sanctum_login_endpoint: '/signin',
  sanctum_logout_endpoint: '/signout',
  sanctum_login_fields: [EMAIL, PASSWORD],
}

function form(changes: Partial<AuthForm>): AuthForm {
  return { ...authFormFrom(FULL), ...changes }
}

// The stored `auth` after one save of the form over FULL, by the document's write rule.
function savedAuth(changes: Partial<AuthForm>): Record<string, unknown> {
  const patch = authFormPatch(form(changes))
  const current = mergeSettings({ auth: FULL })
  const next = patch ? applySettingsPatch(current, { auth: patch }) : current
  return next.auth as Record<string, unknown>
}

const keysOf = (auth: Record<string, unknown>) => Object.keys(auth).sort()

describe('saving the authentication form', () => {
  it.each<[string, Partial<AuthForm>, Record<string, unknown>, string[]]>([
    [
      'bearer, automatic',
      {
        type: 'bearer',
        bearerAuto: true,
        bearerEndpoint: '/api/login',
        tokenPath: 'data.token',
        bearerFields: [EMAIL, BLANK],
      },
      {
        type: 'bearer',
        bearer_auto: true,
        bearer_auto_endpoint: '/api/login',
        bearer_auto_token_path: 'data.token',
        bearer_auto_fields: [EMAIL],
      },
      ['bearer_token', 'basic_username', 'basic_password'],
    ],
    [
      'bearer, manual',
      { type: 'bearer', bearerAuto: false, bearerToken: 'new-token' },
      {
        type: 'bearer',
        bearer_auto: false,
        bearer_token: 'new-token',
        bearer_auto_endpoint: '/api/auth',
        sanctum_logout_endpoint: '/signout',
      },
      ['basic_username', 'basic_password'],
    ],
    [
      'bearer, manual with an empty token',
      { type: 'bearer', bearerAuto: false, bearerToken: '' },
      { type: 'bearer', bearer_auto: false },
      ['bearer_token', 'basic_username', 'basic_password'],
    ],
    [
      'basic',
      { type: 'basic', basicUsername: 'bob', basicPassword: 'hunter2' },
      {
        type: 'basic',
        basic_username: 'bob',
        basic_password: 'hunter2',
        sanctum_csrf_endpoint: '/csrf',
        bearer_auto_endpoint: '/api/auth',
      },
      ['bearer_token'],
    ],
    [
      'basic with empty fields keeps the empty user name only',
      { type: 'basic', basicUsername: '', basicPassword: '' },
      { type: 'basic', basic_username: '' },
      ['bearer_token', 'basic_password'],
    ],
    [
      'sanctum',
      {
        type: 'sanctum',
        csrfEndpoint: '/c',
        sanctumLoginEndpoint: '/in',
        sanctumLogoutEndpoint: '/out',
        sanctumFields: [BLANK, PASSWORD],
      },
      {
        type: 'sanctum',
        sanctum_csrf_endpoint: '/c',
        sanctum_login_endpoint: '/in',
        sanctum_logout_endpoint: '/out',
        sanctum_login_fields: [PASSWORD],
        bearer_auto_endpoint: '/api/auth',
      },
      ['bearer_token', 'basic_username', 'basic_password'],
    ],
    [
      'none keeps the automatic-bearer keys and the logout endpoint',
      { type: 'none' },
      {
        type: 'none',
        bearer_auto: false,
        bearer_auto_endpoint: '/api/auth',
        bearer_auto_fields: [EMAIL],
        bearer_auto_token_path: 'token',
        sanctum_logout_endpoint: '/signout',
      },
      [
        'bearer_token',
        'basic_username',
        'basic_password',
        'sanctum_csrf_endpoint',
        'sanctum_login_endpoint',
        'sanctum_login_fields',
      ],
    ],
  ])('%s', (_, changes, written, removed) => {
    const auth = savedAuth(changes)
    expect(auth).toMatchObject(written)
    for (const key of removed) expect(auth).not.toHaveProperty(key)
    // Whatever is neither written nor removed keeps its stored value.
    const stored = FULL as unknown as Record<string, unknown>
    for (const key of keysOf(stored)) {
      if (!removed.includes(key) && !(key in written)) expect(auth[key]).toEqual(stored[key])
    }
  })

  it('the session-cookie form saves nothing once another type is selected', () => {
    expect(sanctumFormPatch(form({ type: 'basic' }))).toBeNull()
    expect(sanctumFormPatch(form({ type: 'sanctum' }))?.type).toBe('sanctum')
  })

  it('rows are stored as copies, so later typing does not reach a saved patch', () => {
    const rows = [{ ...EMAIL }]
    const patch = authFormPatch(form({ type: 'bearer', bearerAuto: true, bearerFields: rows }))
    rows[0].value = 'changed'
    expect(patch?.bearer_auto_fields).toEqual([EMAIL])
  })
})

describe('the form filled from the stored authentication', () => {
  it('puts the defaults in for empty or absent endpoints and field lists', () => {
    const filled = authFormFrom({
      type: 'sanctum',
      bearer_auto_endpoint: '',
      sanctum_login_fields: [],
    })
    expect(filled).toEqual({
      type: 'sanctum',
      bearerToken: '',
      bearerAuto: false,
      bearerEndpoint: '/api/login',
      tokenPath: 'data.access_token',
      bearerFields: [
        { key: 'email', value: '', is_secret: false },
        { key: 'password', value: '', is_secret: true },
      ],
      basicUsername: '',
      basicPassword: '',
      csrfEndpoint: '/sanctum/csrf-cookie',
      sanctumLoginEndpoint: '/login',
      sanctumLogoutEndpoint: '/logout',
      sanctumFields: [
        { key: 'email', value: '', is_secret: false },
        { key: 'password', value: '', is_secret: true },
      ],
    })
  })

  it('shows the automatic-bearer keys that a save as "none" kept', () => {
    const kept = savedAuth({ type: 'none' }) as unknown as AuthSettings
    const reopened = authFormFrom({ ...kept, type: 'bearer' })
    expect(reopened).toMatchObject({
      bearerEndpoint: '/api/auth',
      tokenPath: 'token',
      bearerFields: [EMAIL],
    })
  })

  it('copies the stored rows instead of sharing them', () => {
    const stored: AuthSettings = { type: 'bearer', bearer_auto_fields: [{ ...EMAIL }] }
    authFormFrom(stored).bearerFields[0].key = 'user'
    expect(stored.bearer_auto_fields?.[0].key).toBe('email')
  })
})

describe('keptLoginFields', () => {
  it('drops rows whose key is blank and keeps keys and values as typed', () => {
    const rows = [
      { key: ' mail ', value: ' a ', is_secret: false },
      BLANK,
      { key: '', value: '', is_secret: true },
    ]
    expect(keptLoginFields(rows)).toEqual([{ key: ' mail ', value: ' a ', is_secret: false }])
  })
})

describe('clampTimeout', () => {
  it.each<[number | string | null, number]>([
    ['', 10],
    ['   ', 10],
    [0, 10],
    ['0', 10],
    [null, 10],
    [500, 300],
    [-5, 1],
    [2.5, 2.5],
    ['2.5', 2.5],
    [1, 1],
    [300, 300],
    [0.5, 1],
    [Infinity, 300],
    ['abc', 10],
  ])('%j gives %d', (typed, seconds) => {
    expect(clampTimeout(typed)).toBe(seconds)
  })
})
