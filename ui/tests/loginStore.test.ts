// The login store: every login, wherever it is started, is made from its target and the active
// project's settings in one place, and the store follows what the project store announces.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import {
  installHttpHost,
  installSqlHost,
  resetHost,
  type FakeHttpOutcome,
  type FakeHttpRequest,
} from './fakeHost'
import type { ProjectRow } from '../src/db'
import type { AuthSettings } from '../src/services/constants'

vi.mock('../src/host/bridge', async () => (await import('./fakeHost')).bridgeModule)

let stores: typeof import('../src/stores/project')
let logins: typeof import('../src/stores/login')
let http: ReturnType<typeof installHttpHost>
let answer: (request: FakeHttpRequest) => FakeHttpOutcome

const APP = 'http://app.test'
const STAGING = 'http://staging.test'
const ok = (body = '', status = 200): FakeHttpOutcome => ({ status, body })
// A login answer with a token in it, and a CSRF answer that sets the session's XSRF cookie.
const tokenAnswer = (r: FakeHttpRequest): FakeHttpOutcome =>
  r.method === 'POST'
    ? ok('{"data":{"access_token":"t"},"token":"u"}')
    : { status: 204, setCookies: ['XSRF-TOKEN=x'] }

beforeEach(async () => {
  resetHost()
  answer = tokenAnswer
  http = installHttpHost((request) => answer(request))
  vi.resetModules()
  stores = await import('../src/stores/project')
  logins = await import('../src/stores/login')
  setActivePinia(createPinia())
})

function activate(
  settings: Record<string, unknown> = {},
  id = 1,
): ReturnType<typeof stores.useProjectStore> {
  const project = stores.useProjectStore()
  const row: ProjectRow = {
    id,
    name: 'shop',
    path: '/srv/shop',
    base_url: APP,
    auth_token_ref: null,
    settings: JSON.stringify(settings),
    created_at: '',
    updated_at: '',
  }
  project.activeProject = row
  return project
}

const sent = () =>
  http.requests.map((r) => [r.method, r.url, r.body?.text ?? null, r.acceptInvalidCerts])

describe('a login made from its target', () => {
  const fields = [{ key: 'user', value: 'ann', is_secret: false }]
  // Each case: the kind, the target's authentication, whether the project accepts invalid
  // certificates, and what goes out.
  it.each<[string, 'bearer' | 'sanctum', AuthSettings, boolean, unknown[][]]>([
    [
      'bearer, every setting empty: the defaults',
      'bearer',
      { type: 'bearer', bearer_auto: true, bearer_auto_endpoint: '', bearer_auto_token_path: '' },
      false,
      [['POST', `${APP}/api/login`, '{"email":"","password":""}', false]],
    ],
    [
      'bearer, its own endpoint and rows',
      'bearer',
      {
        type: 'bearer',
        bearer_auto: true,
        bearer_auto_endpoint: '/auth',
        bearer_auto_token_path: 'token',
        bearer_auto_fields: fields,
      },
      true,
      [['POST', `${APP}/auth`, '{"user":"ann"}', true]],
    ],
    [
      'bearer, an empty list of rows stays empty',
      'bearer',
      { type: 'bearer', bearer_auto: true, bearer_auto_fields: [] },
      false,
      [['POST', `${APP}/api/login`, '{}', false]],
    ],
    [
      'session, every setting absent: the defaults',
      'sanctum',
      { type: 'sanctum' },
      true,
      [
        ['GET', `${APP}/sanctum/csrf-cookie`, null, true],
        ['POST', `${APP}/login`, '{"email":"","password":""}', true],
      ],
    ],
    [
      'session, its own endpoints and rows',
      'sanctum',
      {
        type: 'sanctum',
        sanctum_csrf_endpoint: '/csrf',
        sanctum_login_endpoint: '/in',
        sanctum_login_fields: fields,
      },
      false,
      [
        ['GET', `${APP}/csrf`, null, false],
        ['POST', `${APP}/in`, '{"user":"ann"}', false],
      ],
    ],
  ])('%s', async (_label, kind, auth, accept, expected) => {
    activate({ accept_invalid_certificates: accept })
    const login = logins.useLoginStore()
    expect(await login.login(kind, { baseUrl: APP, auth })).toBe(true)
    expect(sent()).toEqual(expected)
    expect(login[kind].status).toBe('authenticated')
  })

  it('a bearer login drops the token held before it starts, so a failed one leaves none', async () => {
    activate()
    const login = logins.useLoginStore()
    const auth: AuthSettings = { type: 'bearer', bearer_auto: true }
    await login.login('bearer', { baseUrl: APP, auth })
    expect(login.tokenFor('bearer', `${APP}/x`)).toBe('t')
    answer = () => ok('{"message":"Locked"}', 423)
    const pending = login.login('bearer', { baseUrl: APP, auth })
    expect(login.bearer.token).toBeNull()
    expect(await pending).toBe(false)
    expect([login.bearer.token, login.bearer.error]).toEqual([null, 'Locked'])
  })

  // A token is the user's whose fields were posted, at the URL they were posted to.
  it.each<[string, Record<string, unknown>, boolean]>([
    [
      'other login fields',
      { bearer_auto_fields: [{ key: 'email', value: 'bob', is_secret: false }] },
      false,
    ],
    ['another login endpoint', { bearer_auto_endpoint: '/api/admin/login' }, false],
    ['another token path', { bearer_auto_token_path: 'token' }, true],
  ])('a token after a change of %s is kept: %s', async (_label, change, kept) => {
    const auth = {
      type: 'bearer',
      bearer_auto: true,
      bearer_auto_fields: [{ key: 'email', value: 'ann', is_secret: false }],
    }
    const project = activate({ auth })
    const login = logins.useLoginStore()
    expect(await login.login('bearer', login.activeTarget)).toBe(true)
    expect(login.tokenFor('bearer', `${APP}/api/user`)).toBe('t')
    activate({ auth: { ...auth, ...change } })
    await nextTick()
    expect(login.tokenFor('bearer', `${APP}/api/user`)).toBe(kept ? 't' : null)
    expect(login.bearer.status).toBe(kept ? 'authenticated' : 'idle')
    expect(project.activeProject?.id).toBe(1)
  })

  it('a token goes when the URL of the environment it was acquired for changes', async () => {
    const environment = {
      name: 'S',
      color: '#ef4444',
      url: STAGING,
      is_local: false,
      auth: { type: 'bearer', bearer_auto: true },
    }
    const settings = (url: string) => ({
      live_request: { environments: [{ ...environment, url }], active_index: 1 },
    })
    activate(settings(STAGING))
    const login = logins.useLoginStore()
    await login.login('bearer', login.activeTarget)
    expect(login.tokenFor('bearer', `${STAGING}/x`)).toBe('t')
    activate(settings(`${STAGING}/v2`))
    await nextTick()
    expect(login.bearer.token).toBeNull()
  })

  it('the active target is the active environment with its own authentication', async () => {
    activate({
      auth: { type: 'sanctum', sanctum_logout_endpoint: '/project-out' },
      live_request: {
        environments: [
          {
            name: 'S',
            color: '#ef4444',
            url: STAGING,
            is_local: false,
            auth: { type: 'sanctum', sanctum_logout_endpoint: '/bye' },
          },
        ],
        active_index: 1,
      },
    })
    const login = logins.useLoginStore()
    await login.login('sanctum', login.activeTarget)
    await login.logout()
    expect(sent().map(([method, url]) => `${method} ${url}`)).toEqual([
      `GET ${STAGING}/sanctum/csrf-cookie`,
      `POST ${STAGING}/login`,
      `POST ${STAGING}/bye`,
    ])
    expect(login.sanctum.status).toBe('idle')
  })
})

describe('what the project store announces', () => {
  // The session held is logged out where it was made before the logins start over: left as it
  // was, it would stay valid at the application while the card says "Not authenticated".
  it('another environment chosen: both logins start over there, the session logged out first', async () => {
    const sql = installSqlHost()
    try {
      const db = await import('../src/db')
      await db.insertProject('shop', '/srv/shop', APP)
      const environments = [{ name: 'S', color: '#ef4444', url: STAGING, is_local: false }]
      const project = stores.useProjectStore()
      project.activeProject = {
        ...(await db.getProjects())[0],
        settings: JSON.stringify({ live_request: { environments, active_index: 0 } }),
      }
      const login = logins.useLoginStore()
      await login.login('bearer', { baseUrl: APP, auth: { type: 'bearer', bearer_auto: true } })
      await login.login('sanctum', { baseUrl: APP, auth: { type: 'sanctum' } })
      expect([login.tokenFor('bearer', APP), login.tokenFor('sanctum', APP)]).toEqual(['t', 'x'])
      const before = http.requests.length
      await project.setEnvironment(1)
      // Idle at once, while the logout is still on its way.
      expect([login.bearer, login.sanctum].map((state) => [state.status, state.token])).toEqual([
        ['idle', null],
        ['idle', null],
      ])
      await vi.waitFor(() => expect(http.requests.length).toBe(before + 1))
      const [logout] = http.requests.slice(before)
      expect([logout.method, logout.url]).toEqual(['POST', `${APP}/logout`])
      expect(logout.headers).toContainEqual(['X-XSRF-TOKEN', 'x'])
    } finally {
      sql.close()
    }
  })

  it.each<[string, Record<string, unknown>, string[][]]>([
    [
      'a session made at an environment of its own, under a project without logins',
      { auth: { type: 'none' } },
      [['POST', `${STAGING}/out`]],
    ],
    [
      'a session made at an environment, under a session-cookie project',
      { auth: { type: 'sanctum', sanctum_logout_endpoint: '/bye' } },
      [['POST', `${STAGING}/out`]],
    ],
  ])('leaving the project logs out %s where it was made', async (_, settings, expected) => {
    const project = activate(settings)
    const login = logins.useLoginStore()
    await login.login('sanctum', {
      baseUrl: STAGING,
      auth: { type: 'sanctum', sanctum_logout_endpoint: '/out' },
    })
    const before = http.requests.length
    // Another project chosen; its routes cannot be read here, which changes nothing for this.
    await project.selectProject({ ...project.activeProject!, id: 2, name: 'other' })
    await vi.waitFor(() => expect(http.requests.length).toBeGreaterThan(before))
    expect(http.requests.slice(before).map((r) => [r.method, r.url])).toEqual(expected)
    expect(login.sanctum.status).toBe('idle')
  })
})

describe('a session kept across a restart', () => {
  const sanctum = { auth: { type: 'sanctum' } }

  // A login that succeeded, then a new page (a restart) over the same kept cookies.
  async function restartAfterLogin(cookies: string) {
    activate(sanctum)
    const first = logins.useLoginStore()
    expect(await first.login('sanctum', first.activeTarget)).toBe(true)
    http.cookies.set(APP, cookies)
    setActivePinia(createPinia())
    activate(sanctum)
    http.requests.length = 0
    return logins.useLoginStore()
  }

  beforeEach(() => localStorage.clear())

  it('is shown as the session held, and Logout logs out where it was made', async () => {
    const login = await restartAfterLogin('laravel_session=abc; XSRF-TOKEN=x%3D')
    await vi.waitFor(() => expect(login.sanctum.status).toBe('authenticated'))
    expect(login.tokenFor('sanctum', `${APP}/api/user`)).toBe('x=')
    await login.logout()
    expect(http.requests.map((r) => [r.method, r.url, http.header(r, 'X-XSRF-TOKEN')])).toEqual([
      ['POST', `${APP}/logout`, ['x=']],
    ])
    expect(login.sanctum.status).toBe('idle')
    // Logged out: the next start finds no session, whatever cookie the answer left.
    setActivePinia(createPinia())
    activate(sanctum)
    const again = logins.useLoginStore()
    await Promise.resolve()
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(again.sanctum.status).toBe('idle')
  })

  it.each<[string, string, Record<string, unknown>]>([
    ['no cookie is kept', '', sanctum],
    ['only the XSRF cookie is kept', 'XSRF-TOKEN=x', sanctum],
    ['the project no longer uses session cookies', 'laravel_session=abc', {}],
  ])('is not taken for one when %s', async (_label, cookies, settings) => {
    const login = await restartAfterLogin(cookies)
    activate(settings)
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(login.sanctum.status).toBe('idle')
  })

  it('is not taken for one when no login made it (a failed one started it)', async () => {
    activate(sanctum)
    answer = (r) => (r.method === 'POST' ? ok('{"message":"no"}', 422) : ok('', 204))
    const first = logins.useLoginStore()
    expect(await first.login('sanctum', first.activeTarget)).toBe(false)
    http.cookies.set(APP, 'laravel_session=guest')
    setActivePinia(createPinia())
    activate(sanctum)
    const login = logins.useLoginStore()
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(login.sanctum.status).toBe('idle')
  })
})
