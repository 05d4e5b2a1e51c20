// The request store against a fake host: real SQLite for the saved request state, a scripted
// HTTP client for the user's application.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import {
  calls,
  handle,
  installCredentialHost,
  installHttpHost,
  installSqlHost,
  logged,
  resetHost,
  type FakeHttpOutcome,
  type FakeHttpRequest,
} from './fakeHost'
import type { RouteRow } from '../src/db'

import { logDatabaseLines } from './databaseLog'
vi.mock('../src/host/bridge', async () => (await import('./fakeHost')).bridgeModule)
vi.setConfig({ testTimeout: 30_000 })

let db: typeof import('../src/db')
let stores: typeof import('../src/stores/project')
let requests: typeof import('../src/stores/request')
type RequestStore = ReturnType<typeof requests.useRequestStore>
let logins: typeof import('../src/services/request/logins')
let loginStores: typeof import('../src/stores/login')
let toasts: typeof import('../src/stores/toast')
let sql: ReturnType<typeof installSqlHost>
let http: ReturnType<typeof installHttpHost>
let answer: (request: FakeHttpRequest) => FakeHttpOutcome

const APP = 'http://app.test'
const STAGING = 'http://staging.test'
const path = (request: FakeHttpRequest) => new URL(request.url, 'http://no-base.test').pathname
const sent = () => http.requests.map((r) => `${r.method} ${path(r)}`)
const ok = (body = '{"ok":true}', status = 200): FakeHttpOutcome => ({
  status,
  statusText: status === 200 ? 'OK' : 'Status',
  body,
})

beforeEach(async () => {
  resetHost()
  sql = installSqlHost()
  installCredentialHost()
  answer = () => ok()
  http = installHttpHost((request) => answer(request))
  vi.resetModules()
  db = await import('../src/db')
  await logDatabaseLines(db)
  stores = await import('../src/stores/project')
  requests = await import('../src/stores/request')
  logins = await import('../src/services/request/logins')
  loginStores = await import('../src/stores/login')
  toasts = await import('../src/stores/toast')
  setActivePinia(createPinia())
})

afterEach(() => sql.close())

const login = () => loginStores.useLoginStore()

interface RouteSpec {
  method?: string
  uri?: string
  parameters?: string[]
  fields?: { name: string; field_type?: string; required?: boolean; source?: string }[]
}

// A stored project with the given settings and stored routes, made active.
async function setup(settings: Record<string, unknown> = {}, specs: RouteSpec[] = [{}]) {
  const id = await db.insertProject('shop', '/srv/shop', APP)
  for (const [index, spec] of specs.entries()) {
    const fields = (spec.fields ?? []).map((f) => ({
      field_type: 'string',
      required: false,
      rules_raw: '',
      source: 'validated',
      ...f,
    }))
    await db.upsertRoute(
      id,
      spec.method ?? 'GET',
      spec.uri ?? `r${index}`,
      null,
      null,
      '[]',
      JSON.stringify(spec.parameters ?? []),
      JSON.stringify(fields),
    )
  }
  const project = stores.useProjectStore()
  project.activeProject = { ...(await db.getProjects())[0], settings: JSON.stringify(settings) }
  const routes = await db.getRoutes(id)
  const byUri = (uri: string) => routes.find((r) => r.uri === uri)!
  return {
    project,
    request: requests.useRequestStore(),
    routes: specs.map((s, i) => byUri(s.uri ?? `r${i}`)),
  }
}

async function selected(settings: Record<string, unknown> = {}, spec: RouteSpec = {}) {
  const context = await setup(settings, [spec])
  await context.request.selectRoute(context.routes[0], context.project.activeEnvironment.url)
  return { ...context, route: context.routes[0] }
}

const staging = (extra: Record<string, unknown> = {}) => ({
  live_request: {
    environments: [{ name: 'Staging', color: '#ef4444', url: STAGING, is_local: false, ...extra }],
    active_index: 1,
  },
})

describe('building and sending', () => {
  it('sends the filled route and shows the response record', async () => {
    answer = () => ({
      status: 201,
      statusText: 'Created',
      headers: [
        ['X-Multi', 'a'],
        ['Content-Type', 'application/json'],
        ['Set-Cookie', 'a=1'],
        ['x-multi', 'b'],
        ['Set-Cookie', 'b=2'],
      ],
      setCookies: ['a=1', 'b=2'],
      body: '{"id":7}',
    })
    const { request } = await selected(
      {},
      {
        method: 'POST',
        uri: 'api/users/{user}/posts/{post?}',
        parameters: ['user', 'post'],
        fields: [{ name: 'address.city' }, { name: 'age', field_type: 'integer' }],
      },
    )
    request.setParameter('user', '7')
    request.setBodyValue('address.city', 'Lyon')
    request.setBodyValue('age', '41')
    request.addQueryParam()
    request.setQueryParam(0, 'q', 'a b')
    expect(request.displayUrl).toBe(`${APP}/api/users/7/posts?q=a+b`)
    await request.sendRequest()
    const [out] = http.requests
    expect([out.method, out.url]).toEqual(['POST', `${APP}/api/users/7/posts?q=a+b`])
    expect(out.headers).toEqual([
      ['Content-Type', 'application/json'],
      ['Accept', 'application/json'],
    ])
    // Dotted names start nested for a route without saved state.
    expect(out.body).toEqual({ kind: 'text', text: '{"address":{"city":"Lyon"},"age":41}' })
    expect(request.response).toMatchObject({
      status: 201,
      statusText: 'Created',
      // Every line as received: a repeated name, Set-Cookie too, is not folded into one.
      headers: [
        ['x-multi', 'a'],
        ['content-type', 'application/json'],
        ['set-cookie', 'a=1'],
        ['x-multi', 'b'],
        ['set-cookie', 'b=2'],
      ],
      body: '{"id":7}',
      size: 8,
      cookies: ['a=1', 'b=2'],
    })
    expect(request.sending).toBe(false)
    expect(logged('request')).toEqual([
      `Sending POST ${APP}/api/users/7/posts?q=a+b`,
      expect.stringMatching(/^Response 201 Created \(\d+ms, 8B\)$/),
    ])
    expect(http.open()).toEqual([])
  })

  // Text in UTF-8 comes over the bridge as the host's text (its bytes where they are no UTF-8),
  // anything else as bytes: decoded in the declared charset (bytes it cannot decode shown as
  // U+FFFD), or kept out as not text. The size is the bytes received.
  it.each<
    [
      string,
      'utf-8' | 'bytes',
      string | null,
      number[],
      { body: string; size: number; binary?: true; undecodable?: number },
    ]
  >([
    [
      'plain text in UTF-8',
      'utf-8',
      'text/plain; charset=utf-8',
      [0x41, 0xc3, 0xa9, 0x0a],
      { body: 'Aé\n', size: 4 },
    ],
    [
      'JSON without a charset',
      'utf-8',
      'application/json',
      [...new TextEncoder().encode('{"a":"€"}')],
      { body: '{"a":"€"}', size: 11 },
    ],
    [
      'a problem document with a quoted charset',
      'utf-8',
      'application/problem+json; charset="UTF-8"',
      [0x7b, 0x7d],
      { body: '{}', size: 2 },
    ],
    [
      'XML',
      'utf-8',
      'application/rss+xml',
      [0xef, 0xbb, 0xbf, 0x3c, 0x61, 0x2f, 0x3e],
      { body: '<a/>', size: 4 },
    ],
    [
      'plain text whose bytes are no UTF-8',
      'utf-8',
      'text/plain; charset=utf-8',
      [0x41, 0xc3, 0xa9, 0xff, 0x0a],
      { body: 'Aé\uFFFD\n', size: 5, undecodable: 1 },
    ],
    [
      'Latin-1 text',
      'bytes',
      'text/html; charset=ISO-8859-1',
      [0x63, 0x61, 0x66, 0xe9],
      { body: 'café', size: 4 },
    ],
    [
      'an image',
      'bytes',
      'image/png',
      [0x89, 0x50, 0x4e, 0x47, 0x00, 0xff],
      { body: '', size: 6, binary: true },
    ],
    ['no content type', 'bytes', null, [0x61, 0x80], { body: '', size: 2, binary: true }],
  ])('reads %s as %s', async (_name, mode, type, bytes, decoded) => {
    answer = () => ({
      status: 200,
      statusText: 'OK',
      headers: type === null ? [] : [['Content-Type', type]],
      body: new Uint8Array(bytes),
    })
    const { request } = await selected()
    await request.sendRequest()
    expect(
      calls.filter((c) => c.operation === 'http.fetch_read_body').map((c) => c.args.as),
    ).toEqual([mode])
    expect(request.response).toMatchObject(decoded)
    if (!decoded.binary) expect(request.response).not.toHaveProperty('binary')
  })

  it('writes the request state after a response and reads it back in a later run', async () => {
    const { request, route } = await selected(
      {},
      {
        uri: 'search/{term}',
        parameters: ['term'],
        fields: [{ name: 'page' }, { name: 'per_page' }],
      },
    )
    request.setParameter('term', 'x')
    request.setBodyValue('page', '2')
    request.toggleQueryField('per_page')
    // A GET route starts without a Content-Type row: it sends no body to label.
    request.addHeader()
    request.setHeader(1, 'X-Trace', '1')
    request.toggleHeader(0)
    request.addQueryParam()
    request.setQueryParam(0, 'sort', 'name')
    await request.sendRequest()
    const row = sql
      .open('sqlite:corvane.db')
      .prepare('SELECT * FROM saved_requests WHERE route_id = ?')
      .get(route.id) as Record<string, unknown>
    expect(row).toMatchObject({
      parameters_values: '{"term":"x"}',
      body_values: '{"page":"2","per_page":""}',
      query_values: '[{"key":"sort","value":"name","enabled":true}]',
      headers_ref:
        '[{"key":"Accept","value":"application/json","enabled":false},{"key":"X-Trace","value":"1","enabled":true}]',
      query_field_enabled: '{"per_page":false}',
      send_as_object: 0,
    })

    setActivePinia(createPinia())
    const again = requests.useRequestStore()
    stores.useProjectStore().activeProject = (await db.getProjects())[0]
    await again.selectRoute(route, APP)
    expect(again.parameters).toEqual({ term: 'x' })
    expect(again.bodyValues).toEqual({ page: '2', per_page: '' })
    expect(again.queryFieldEnabled).toEqual({ per_page: false })
    expect(again.headers.map((h) => [h.key, h.enabled])).toEqual([
      ['Accept', false],
      ['X-Trace', true],
    ])
    expect(again.displayUrl).toBe(`${APP}/search/x?page=2&sort=name`)
    expect(again.response).toBeNull()
  })

  it('reads broken saved columns as their defaults, and a stored flag wins over the dotted names', async () => {
    const { request, routes } = await setup({}, [{ uri: 'a', fields: [{ name: 'address.city' }] }])
    sql
      .open('sqlite:corvane.db')
      .prepare(
        "INSERT INTO saved_requests (route_id, parameters_values, body_values, query_values, headers_ref, query_field_enabled, send_as_object) VALUES (?, 'x', '[1]', '{}', '', 'nope', 0)",
      )
      .run(routes[0].id)
    await request.selectRoute(routes[0], APP)
    expect(request.sendBodyAsObject).toBe(false)
    expect(request.bodyValues).toEqual({ 'address.city': '' })
    expect(request.queryParams).toEqual([])
    expect(request.headers.map((h) => h.key)).toEqual(['Accept'])
  })

  it('ends two quick selections with the route chosen last', async () => {
    const { request, routes } = await setup({}, [{ uri: 'first' }, { uri: 'second' }])
    const one = request.selectRoute(routes[0], APP)
    const two = request.selectRoute(routes[1], APP)
    await Promise.all([two, one])
    expect(request.selectedRoute?.uri).toBe('second')
    expect(request.url).toBe(`${APP}/second`)
  })

  it('drops a selection that completes after the route was deselected', async () => {
    const { request, routes } = await setup()
    const pending = request.selectRoute(routes[0], APP)
    request.deselectRoute()
    await pending
    expect(request.selectedRoute).toBeNull()
  })

  it("keeps a late response in its own route's memory, never over the route now shown", async () => {
    let release: () => void = () => {}
    const gate = new Promise<void>((done) => (release = done))
    handle('http.fetch_send', async () => {
      await gate
      return { status: 200, statusText: 'OK', url: `${APP}/a`, headers: [], setCookies: [] }
    })
    handle('http.fetch_read_body', () => Buffer.from('late').toString('base64'))
    const { request, routes } = await setup({}, [{ uri: 'a' }, { uri: 'b' }])
    await request.selectRoute(routes[0], APP)
    request.setHeader(0, 'Accept', 'text/plain')
    const sending = request.sendRequest()
    await vi.waitFor(() => expect(calls.some((c) => c.operation === 'http.fetch_send')).toBe(true))
    await request.selectRoute(routes[1], APP)
    expect(request.sending).toBe(false)
    release()
    await sending
    expect(request.selectedRoute?.uri).toBe('b')
    expect(request.response).toBeNull()
    expect(logged('request')).toContain(
      `Response received for route ${routes[0].id} but user has navigated away; kept for that route, not saved`,
    )
    expect(
      sql.open('sqlite:corvane.db').prepare('SELECT COUNT(*) AS n FROM saved_requests').get(),
    ).toEqual({ n: 0 })
    await request.selectRoute(routes[0], APP)
    expect(request.response?.body).toBe('late')
    expect(request.headers[0]).toEqual({ key: 'Accept', value: 'text/plain', enabled: true })
  })

  it('sends a multipart form for a route with a file field, without any Content-Type row', async () => {
    const { request } = await selected(
      {},
      {
        method: 'POST',
        uri: 'avatar',
        fields: [{ name: 'avatar', field_type: 'file' }, { name: 'note' }],
      },
    )
    expect(request.headers[0]).toEqual({
      key: 'Content-Type',
      value: 'multipart/form-data',
      enabled: true,
    })
    request.addHeader()
    request.setHeader(2, 'content-TYPE', 'x')
    request.setFileValue('avatar', new File(['png!'], 'me.png', { type: 'image/png' }))
    request.setBodyValue('note', 'hi')
    await request.sendRequest()
    const [out] = http.requests
    expect(http.header(out, 'content-type')).toEqual([])
    expect(out.body).toEqual({
      kind: 'multipart',
      parts: [
        {
          name: 'avatar',
          fileName: 'me.png',
          contentType: 'image/png',
          base64: Buffer.from('png!').toString('base64'),
        },
        { name: 'note', value: 'hi' },
      ],
    })
  })

  it('sends header rows whose names differ only in letter case as one header, values joined in row order', async () => {
    const { request } = await selected()
    for (const [key, value] of [
      ['X-Trace', '1'],
      ['accept', 'text/plain'],
      ['x-trace', '2'],
    ]) {
      request.addHeader()
      request.setHeader(request.headers.length - 1, key, value)
    }
    await request.sendRequest()
    expect(http.requests[0].headers).toEqual([
      ['Accept', 'application/json, text/plain'],
      ['X-Trace', '1, 2'],
    ])
  })

  it('blocks a send with an empty required field when asked to', async () => {
    const fields = [{ name: 'agree', field_type: 'boolean', required: true }]
    const { request } = await selected(
      { enforce_required_fields: true },
      { method: 'POST', uri: 'x', fields },
    )
    await request.sendRequest()
    expect(toasts.useToastStore().toasts.map((t) => t.message)).toEqual([
      'Fill in all required fields before sending.',
    ])
    expect(http.requests).toEqual([])
    expect(request.sending).toBe(false)
    request.setBodyValue('agree', 'false')
    await request.sendRequest()
    expect(sent()).toEqual(['POST /x'])
  })

  it('sends only the fields the user set, numbers with the digits typed', async () => {
    const fields = [
      { name: 'coupon' },
      { name: 'items.*.product_id', field_type: 'integer', required: true },
      { name: 'items.*.quantity', field_type: 'integer', required: true },
      { name: 'gift', field_type: 'boolean', required: true },
      { name: 'note' },
    ]
    const { request } = await selected({}, { method: 'POST', uri: 'orders', fields })
    request.setBodyValue('coupon', 'X1')
    await request.sendRequest()
    expect(http.requests[0].body).toEqual({ kind: 'text', text: '{"coupon":"X1"}' })

    request.setBodyValue('items.*.quantity', '9007199254740993')
    // Typed, then emptied: set to nothing, which goes as an empty text.
    request.setBodyValue('note', 'x')
    request.setBodyValue('note', '')
    await request.sendRequest()
    expect(http.requests[1].body).toEqual({
      kind: 'text',
      text: '{"coupon":"X1","items":[{"quantity":9007199254740993}],"note":""}',
    })
    request.unsetBodyValue('note')
    expect(request.setFields).toEqual({ coupon: true, 'items.*.quantity': true })
    await request.sendRequest()
    expect(http.requests[2].body).toEqual({
      kind: 'text',
      text: '{"coupon":"X1","items":[{"quantity":9007199254740993}]}',
    })
  })

  it.each<[string, RouteSpec, (request: RequestStore) => void, string]>([
    [
      'text that is not a number',
      { method: 'POST', uri: 'orders', fields: [{ name: 'qty', field_type: 'integer' }] },
      (request) => request.setBodyValue('qty', 'abc'),
      '"qty" is not a number.',
    ],
    [
      'two number fields, one a query field',
      {
        uri: 'orders',
        fields: [
          { name: 'page', field_type: 'integer' },
          { name: 'price', field_type: 'numeric' },
        ],
      },
      (request) => {
        request.setBodyValue('page', '0x10')
        request.setBodyValue('price', '1,5')
      },
      '"page", "price" are not numbers.',
    ],
    [
      'an empty path parameter',
      { uri: 'products/{product}/reviews/{review?}', parameters: ['product', 'review'] },
      () => {},
      'The path parameter {product} has no value.',
    ],
  ])('refuses a send with %s, naming it, and sends nothing', async (_label, spec, fill, text) => {
    const { request } = await selected({}, spec)
    fill(request)
    await request.sendRequest()
    expect(toasts.useToastStore().toasts.map((t) => t.message)).toEqual([text])
    expect(http.requests).toEqual([])
    expect(request.sending).toBe(false)
  })

  it('an optional path parameter left empty drops its segment', async () => {
    const { request } = await selected(
      {},
      { uri: 'products/{product}/reviews/{review?}', parameters: ['product', 'review'] },
    )
    request.setParameter('product', '5')
    await request.sendRequest()
    expect(http.requests[0].url).toBe(`${APP}/products/5/reviews`)
  })

  it('names a status by the registry, not by the phrase a server sent', async () => {
    answer = () => ({ status: 419, statusText: 'unknown status', headers: [], body: '' })
    const { request } = await selected()
    await request.sendRequest()
    expect(request.response?.statusText).toBe('Page Expired')
    expect(logged('request').some((line) => line.startsWith('Response 419 Page Expired ('))).toBe(
      true,
    )
  })

  it.each<[string, string, string, string, string]>([
    [
      'refused',
      'tcp connect error: Connection refused (os error 111)',
      'Connection refused — is the server running?',
      'ERROR',
      'Connection refused',
    ],
    [
      'other send failure',
      `error sending request for url (${APP}/r0?token=t): connection closed`,
      `Could not reach ${APP}/r0?token=t — check the URL and ensure the server is running.`,
      'ERROR',
      `Request failed [GET ${APP}/r0?token=[REDACTED]]: error sending request for url (${APP}/r0?token=[REDACTED]): connection closed | error sending request for url (${APP}/r0?token=[REDACTED]): connection closed`,
    ],
  ])('words a %s failure and redacts its log line', async (_label, failure, shown, level, line) => {
    answer = () => ({ fail: failure })
    const { request } = await selected()
    request.addQueryParam()
    request.setQueryParam(0, 'token', 't')
    await request.sendRequest()
    expect(request.sendError).toBe(shown)
    expect(request.response).toBeNull()
    expect(request.sending).toBe(false)
    expect(logged('request', level)).toEqual([line])
    expect(logged('request')).toEqual([`Sending GET ${APP}/r0?token=[REDACTED]`])
  })
  it("masks the values of the route's secret path parameters in every log line", async () => {
    answer = () => ({
      fail: `error sending request for url (${APP}/email/verify/7/0a1b2c?expires=1): connection closed`,
    })
    const { request } = await selected(
      {},
      { method: 'GET', uri: 'email/verify/{id}/{hash}', parameters: ['id', 'hash'] },
    )
    request.setParameter('id', '7')
    request.setParameter('hash', '0a1b2c')
    await request.sendRequest()
    expect(http.requests.map((r) => r.url)).toEqual([`${APP}/email/verify/7/0a1b2c`])
    const masked = `${APP}/email/verify/7/[REDACTED]`
    expect(logged('request', 'ERROR')).toEqual([
      `Request failed [GET ${masked}?expires=1]: error sending request for url (${masked}?expires=1): connection closed | error sending request for url (${masked}?expires=1): connection closed`,
    ])
    expect(logged('request')).toEqual([`Sending GET ${masked}`])
  })
})

describe('timer and Cancel', () => {
  const hangingRoute = () => (answer = () => 'hang')

  it('a hanging request ends with the timeout text when its timer fires', async () => {
    hangingRoute()
    const { request } = await selected({ request_timeout: 0.05 })
    await request.sendRequest()
    expect(request.sendError).toBe(
      'Request timed out — the server did not respond within the configured timeout.',
    )
    expect(logged('request', 'WARN')).toEqual(['Request timed out'])
    expect(calls.filter((c) => c.operation === 'http.fetch_cancel')).toHaveLength(1)
  })

  it('Cancel ends a hanging request with the cancellation text, long before its timer', async () => {
    hangingRoute()
    const { request } = await selected({ request_timeout: 300 })
    const sending = request.sendRequest()
    await vi.waitFor(() => expect(calls.some((c) => c.operation === 'http.fetch_send')).toBe(true))
    expect(request.sending).toBe(true)
    request.abortRequest()
    await sending
    expect(request.sendError).toBe('Request was cancelled')
    expect(request.sending).toBe(false)
    expect(calls.filter((c) => c.operation === 'http.fetch_cancel')).toHaveLength(1)
  })

  const bearerAuto = { auth: { type: 'bearer', bearer_auto: true, bearer_auto_fields: [] } }
  const sanctum = { auth: { type: 'sanctum', sanctum_login_fields: [] } }
  it.each<[string, Record<string, unknown>, (r: FakeHttpRequest) => FakeHttpOutcome]>([
    ['the pre-send bearer login', bearerAuto, (r) => (path(r) === '/api/login' ? 'hang' : ok())],
    [
      'the retry bearer login',
      bearerAuto,
      (r) =>
        path(r) === '/api/login'
          ? http.requests.length > 2
            ? 'hang'
            : ok('{"data":{"access_token":"t"}}')
          : ok('{}', 401),
    ],
    ['the retry session login', sanctum, (r) => (path(r) === '/login' ? 'hang' : ok('{}', 419))],
  ])(
    'a login that never answers in %s obeys the timer and Cancel',
    async (_label, settings, route) => {
      answer = route
      const timed = await selected({ ...settings, request_timeout: 0.1 })
      await timed.request.sendRequest()
      expect(timed.request.sendError).toBe(
        'Request timed out — the server did not respond within the configured timeout.',
      )
      expect(timed.request.sending).toBe(false)
      expect(http.open()).toEqual([])

      login().clear()
      await timed.project.updateSettings({ request_timeout: 300 })
      const before = http.requests.length
      const pending = timed.request.sendRequest()
      await vi.waitFor(() =>
        expect(
          http.requests
            .slice(before)
            .some((r) => ['/api/login', '/login'].includes(path(r)) && answer(r) === 'hang'),
        ).toBe(true),
      )
      timed.request.abortRequest()
      await pending
      expect(timed.request.sendError).toBe('Request was cancelled')
      expect(timed.request.sending).toBe(false)
    },
  )
})

describe('session-cookie authentication', () => {
  it('logs in after a 419 with the decoded XSRF token and retries exactly once', async () => {
    let attempts = 0
    answer = (r) => {
      if (path(r) === '/sanctum/csrf-cookie')
        return { status: 204, setCookies: ['XSRF-TOKEN=abc%3D%3D; path=/', 'laravel_session=s'] }
      if (path(r) === '/login') return ok('', 204)
      attempts++
      return attempts === 1 ? ok('{"message":"CSRF token mismatch."}', 419) : ok('{"user":1}')
    }
    const { request } = await selected({
      auth: {
        type: 'sanctum',
        sanctum_login_fields: [{ key: 'email', value: 'a@b.test', is_secret: false }],
      },
    })
    await request.sendRequest()
    expect(sent()).toEqual(['GET /r0', 'GET /sanctum/csrf-cookie', 'POST /login', 'GET /r0'])
    const [first, csrf, posted, retry] = http.requests
    expect(http.header(first, 'x-xsrf-token')).toEqual([])
    expect(http.header(first, 'referer')).toEqual([APP])
    expect(http.header(posted, 'x-xsrf-token')).toEqual(['abc=='])
    expect(posted.body).toEqual({ kind: 'text', text: '{"email":"a@b.test"}' })
    expect(http.header(csrf, 'accept')).toEqual(['application/json'])
    expect(http.header(retry, 'x-xsrf-token')).toEqual(['abc=='])
    expect(request.response?.status).toBe(200)
    expect(login().sanctum.status).toBe('authenticated')
    expect(http.open()).toEqual([])
  })

  it('shows a second 419 without a further retry', async () => {
    answer = (r) =>
      path(r) === '/login'
        ? ok('', 200)
        : path(r) === '/sanctum/csrf-cookie'
          ? ok('', 204)
          : ok('{}', 419)
    const { request } = await selected({ auth: { type: 'sanctum' } })
    await request.sendRequest()
    expect(sent()).toEqual(['GET /r0', 'GET /sanctum/csrf-cookie', 'POST /login', 'GET /r0'])
    expect(request.response?.status).toBe(419)
    expect(http.open()).toEqual([])
  })

  it('keeps the 419 when the login fails and skips the retry without an environment URL', async () => {
    answer = (r) =>
      path(r) === '/login'
        ? ok('{"message":"These credentials do not match our records."}', 422)
        : path(r) === '/sanctum/csrf-cookie'
          ? ok('', 204)
          : ok('{}', 419)
    const { request } = await selected({ auth: { type: 'sanctum' } })
    await request.sendRequest()
    expect(request.response?.status).toBe(419)
    expect(login().sanctum.error).toBe('These credentials do not match our records.')
    expect(login().sanctum.status).toBe('error')

    // Without an environment URL the request goes to the route's bare path.
    stores.useProjectStore().activeProject!.base_url = ''
    await vi.waitFor(() => expect(request.url).toBe('/r0'))
    const before = http.requests.length
    await request.sendRequest()
    expect(http.requests.length - before).toBe(1)
    expect(logged('request', 'WARN')).toContain('Sanctum retry skipped: no active environment URL')
  })
})

describe('automatic bearer authentication', () => {
  const auth = (extra: Record<string, unknown> = {}) => ({
    auth: {
      type: 'bearer',
      bearer_auto: true,
      bearer_auto_fields: [{ key: 'email', value: 'a@b.test', is_secret: false }],
      ...extra,
    },
  })

  it('logs in before the first send, then sends the token on later requests', async () => {
    answer = (r) => (path(r) === '/api/login' ? ok('{"data":{"access_token":"tok-1"}}') : ok())
    const { request } = await selected(auth())
    await request.sendRequest()
    await request.sendRequest()
    expect(sent()).toEqual(['POST /api/login', 'GET /r0', 'GET /r0'])
    expect(http.requests[0].body).toEqual({ kind: 'text', text: '{"email":"a@b.test"}' })
    expect(http.header(http.requests[1], 'authorization')).toEqual(['Bearer tok-1'])
    expect(http.header(http.requests[2], 'authorization')).toEqual(['Bearer tok-1'])
    expect(login().bearer.status).toBe('authenticated')
    expect(logged('request')).toContain(`Bearer auto-auth: POST ${APP}/api/login`)
  })

  it('keeps a typed authorization row unchanged and adds no second one', async () => {
    answer = (r) => (path(r) === '/api/login' ? ok('{"data":{"access_token":"tok-1"}}') : ok())
    const { request } = await selected(auth())
    request.addHeader()
    request.setHeader(1, 'authorization', 'Bearer mine')
    await request.sendRequest()
    expect(http.header(http.requests[1], 'authorization')).toEqual(['Bearer mine'])
  })

  it('after a 401 drops the token, logs in again and retries once; a failed login shows the 401', async () => {
    let logins = 0
    let expired = false
    answer = (r) => {
      if (path(r) === '/api/login') {
        logins++
        return logins === 1
          ? ok('{"data":{"access_token":"old"}}')
          : logins === 2
            ? ok('{"data":{"access_token":"new"}}')
            : ok('{"message":"Locked"}', 423)
      }
      return http.header(r, 'authorization')[0] === 'Bearer new' && !expired ? ok() : ok('{}', 401)
    }
    const { request } = await selected(auth())
    await request.sendRequest()
    expect(sent()).toEqual(['POST /api/login', 'GET /r0', 'POST /api/login', 'GET /r0'])
    expect(request.response?.status).toBe(200)
    expired = true
    await request.sendRequest()
    expect(sent().slice(4)).toEqual(['GET /r0', 'POST /api/login'])
    expect(request.response?.status).toBe(401)
    expect(login().bearer.status).toBe('error')
    expect(login().bearer.error).toBe('Locked')
    expect(http.open()).toEqual([])
  })

  it('a failed pre-send login ends the send quietly', async () => {
    answer = (r) => (path(r) === '/api/login' ? ok('nope', 500) : ok())
    const { request } = await selected(auth())
    await request.sendRequest()
    expect(sent()).toEqual(['POST /api/login'])
    expect([request.sending, request.sendError, request.response]).toEqual([false, null, null])
    expect(login().bearer.error).toBe('Login failed (500)')
  })

  it('a token acquired at one origin never goes to another, and switching environments logs in again', async () => {
    answer = (r) =>
      path(r) === '/api/login' ? ok(`{"data":{"access_token":"${new URL(r.url).host}"}}`) : ok()
    const { request, project } = await selected({
      ...auth(),
      ...staging(),
      live_request: { ...staging().live_request, active_index: 0 },
    })
    await request.sendRequest()
    expect(http.header(http.requests[1], 'authorization')).toEqual(['Bearer app.test'])
    await project.setEnvironment(1)
    expect(login().bearer.token).toBeNull()
    expect(request.url).toBe(`${STAGING}/r0`)
    await request.sendRequest()
    expect(http.requests.slice(2).map((r) => r.url)).toEqual([
      `${STAGING}/api/login`,
      `${STAGING}/r0`,
    ])
    expect(http.header(http.requests[3], 'authorization')).toEqual(['Bearer staging.test'])
    expect(logged('project')).toContain(`Switching environment to: Staging (${STAGING})`)
  })
})

describe('safety confirmation', () => {
  it.each<[string, boolean, string[], boolean]>([
    ['refused (or run out)', false, [], true],
    ['confirmed', true, ['GET /r0'], false],
  ])('%s', async (_label, yes, expected, notSent) => {
    const { request } = await selected(staging({ require_confirmation: true }))
    const pending = request.sendRequest()
    expect(request.safetyConfirm).toEqual({ show: true, environment: 'Staging', url: STAGING })
    expect(request.sending).toBe(false)
    request.resolveSafetyConfirm(yes)
    expect(request.safetyConfirm.show).toBe(false)
    await pending
    expect(sent()).toEqual(expected)
    expect(request.sending).toBe(false)
    expect(request.notSent).toBe(notSent)
  })

  it('a refused send keeps the earlier answer and says nothing went out, until the next send or route', async () => {
    const { request } = await selected(staging({ require_confirmation: true }))
    const confirmed = request.sendRequest()
    request.resolveSafetyConfirm(true)
    await confirmed
    const earlier = request.response
    expect(earlier?.status).toBe(200)
    const refused = request.sendRequest()
    request.resolveSafetyConfirm(false)
    await refused
    expect([request.notSent, request.response]).toEqual([true, earlier])
    const again = request.sendRequest()
    expect(request.notSent).toBe(true)
    request.resolveSafetyConfirm(true)
    await again
    expect(request.notSent).toBe(false)
    const refusedAgain = request.sendRequest()
    request.resolveSafetyConfirm(false)
    await refusedAgain
    request.deselectRoute()
    expect(request.notSent).toBe(false)
    expect(sent()).toEqual(['GET /r0', 'GET /r0'])
  })

  it('a replaced question never sends', async () => {
    const { request } = await selected(staging({ require_confirmation: true }))
    let firstDone = false
    void request.sendRequest().then(() => (firstDone = true))
    const second = request.sendRequest()
    request.resolveSafetyConfirm(true)
    await second
    expect(sent()).toEqual(['GET /r0'])
    expect(firstDone).toBe(false)
  })
})

describe('cURL export', () => {
  it('answers the prepared request as a command', async () => {
    const { request } = await selected(
      { auth: { type: 'basic', basic_username: 'u', basic_password: 'p' } },
      { method: 'POST', uri: 'x', fields: [{ name: 'name' }] },
    )
    request.setBodyValue('name', "O'Brien")
    const text = await request.curlCommand()
    expect(text).toBe(
      [
        'curl',
        '-X POST',
        `--url '${APP}/x'`,
        "-H 'Content-Type: application/json'",
        "-H 'Accept: application/json'",
        "-H 'Authorization: Basic dTpw'",
        `-d '{"name":"O'\\''Brien"}'`,
      ].join(' \\\n  '),
    )
  })

  it('writes lists and nested query fields as PHP reads them', async () => {
    const query = await selected(
      {},
      {
        uri: 'orders',
        fields: [{ name: 'ids.*', field_type: 'integer' }, { name: 'filter.status' }],
      },
    )
    query.request.setBodyValue('ids.*', '5')
    query.request.setBodyValue('filter.status', 'open')
    expect((await query.request.curlCommand()).split(' \\\n  ')[1]).toBe(
      `--url '${APP}/orders?ids%5B%5D=5&filter%5Bstatus%5D=open'`,
    )
  })

  it('writes a body with the digits typed and without the untouched fields', async () => {
    const { request } = await selected(
      {},
      {
        method: 'POST',
        uri: 'orders',
        fields: [
          { name: 'items.*.quantity', field_type: 'integer', required: true },
          { name: 'coupon' },
        ],
      },
    )
    request.setBodyValue('items.*.quantity', '9007199254740993')
    expect((await request.curlCommand()).split(' \\\n  ').slice(-1)).toEqual([
      `-d '{\n  "items": [\n    {\n      "quantity": 9007199254740993\n    }\n  ]\n}'`,
    ])
  })

  // A session's requests answer 419 without the session cookie: the command carries the cookies
  // the host's store sends with the request, shell-quoted like the rest.
  it('carries the cookies the host sends to the URL as one -b option, and none where it holds none', async () => {
    const { request } = await selected({}, { method: 'GET', uri: 'x' })
    expect(await request.curlCommand()).not.toContain('-b ')
    http.cookies.set(APP, "laravel_session=a'b; XSRF-TOKEN=t%3D")
    const words = (await request.curlCommand()).split(' \\\n  ')
    expect(words.slice(-1)).toEqual(["-b 'laravel_session=a'\\''b; XSRF-TOKEN=t%3D'"])
    expect(
      calls.filter((call) => call.operation === 'http.cookie_header').map((call) => call.args),
    ).toEqual([{ url: `${APP}/x` }, { url: `${APP}/x` }])
    expect(logged('request', 'WARN')).toEqual([])
  })

  it('uploads each file by the path reported for that very file, else by its name', async () => {
    const { request } = await selected(
      {},
      {
        method: 'POST',
        uri: 'avatar',
        fields: ['avatar', 'doc', 'dropped'].map((name) => ({ name, field_type: 'file' })),
      },
    )
    request.noteChosenFiles(['/home/ann/pictures/same.png', '/srv/a b/c.txt'])
    request.setFileValue('avatar', new File(['1'], 'same.png', { type: 'image/png' }))
    // Another file of the same name, from another folder, in a later choice.
    request.noteChosenFiles(['/tmp/old/same.png'])
    request.setFileValue('doc', new File(['2'], 'same.png'))
    // One more of that name, dropped on its field: no choice reported where it lies.
    request.setFileValue('dropped', new File(['3'], 'same.png'))
    const uploads = (await request.curlCommand())
      .split(' \\\n  ')
      .filter((word) => word.startsWith('-F '))
    expect(uploads).toEqual([
      `-F 'avatar=@"/home/ann/pictures/same.png"'`,
      `-F 'doc=@"/tmp/old/same.png"'`,
      `-F 'dropped=@"same.png"'`,
    ])
  })

  it('a GET or DELETE with a file field: the command keeps a typed Content-Type, as the send does, and sends no form', async () => {
    for (const method of ['GET', 'DELETE']) {
      http.requests.length = 0
      const { request } = await selected(
        {},
        { method, uri: 'files', fields: [{ name: 'avatar', field_type: 'file' }] },
      )
      request.addHeader()
      request.setHeader(request.headers.length - 1, 'Content-Type', 'text/plain')
      request.setFileValue('avatar', new File(['png!'], 'me.png', { type: 'image/png' }))
      await request.sendRequest()
      const [sent] = http.requests
      expect(http.header(sent, 'content-type')).toEqual(['text/plain'])
      expect(sent.body ?? null).toBeNull()
      const words = (await request.curlCommand()).split(' \\\n  ')
      expect(words).toContain("-H 'Content-Type: text/plain'")
      expect(words.filter((word) => /^(-F|--form-string|-d) /.test(word))).toEqual([])
      expect(words).toContain(`--url '${sent.url}'`)
    }
  })

  it('leaves out a Content-Type row of a form with a file, in whatever letter case it is typed', async () => {
    const { request } = await selected(
      {},
      { method: 'POST', uri: 'avatar', fields: [{ name: 'avatar', field_type: 'file' }] },
    )
    request.setHeader(0, 'content-TYPE', 'multipart/form-data')
    request.setFileValue('avatar', new File(['png!'], 'me.png', { type: 'image/png' }))
    const text = await request.curlCommand()
    expect(text.split(' \\\n  ').filter((word) => /content-type/i.test(word))).toEqual([])
    expect(text).toContain("-H 'Accept: application/json'")
  })
})

describe('logins on their own', () => {
  const options = {
    baseUrl: `${APP}/`,
    csrfEndpoint: '/sanctum/csrf-cookie',
    loginEndpoint: '/login',
    loginFields: [],
    acceptInvalidCerts: true,
  }
  it.each<[string, (r: FakeHttpRequest) => FakeHttpOutcome, boolean, string | null, string[]]>([
    [
      'CSRF endpoint missing',
      () => ok('', 404),
      false,
      'CSRF endpoint not found at /sanctum/csrf-cookie. Is Sanctum installed?',
      ['GET /sanctum/csrf-cookie'],
    ],
    [
      'a JSON message',
      (r) => (path(r) === '/login' ? ok('{"message":"Nope"}', 422) : ok('', 500)),
      false,
      'Nope',
      ['GET /sanctum/csrf-cookie', 'POST /login'],
    ],
    [
      'an HTML error',
      (r) => (path(r) === '/login' ? ok('<html>', 500) : ok('', 204)),
      false,
      'Login failed (500)',
      ['GET /sanctum/csrf-cookie', 'POST /login'],
    ],
    [
      '201 is a failure',
      (r) => (path(r) === '/login' ? ok('', 201) : ok('', 204)),
      false,
      'Login failed (201)',
      ['GET /sanctum/csrf-cookie', 'POST /login'],
    ],
    [
      'a login endpoint missing',
      (r) => (path(r) === '/login' ? ok('', 404) : ok('', 204)),
      false,
      'Login endpoint not found at /login. Check your Sanctum configuration.',
      ['GET /sanctum/csrf-cookie', 'POST /login'],
    ],
    [
      'a refused connection',
      () => ({ fail: 'tcp connect error: Connection refused' }),
      false,
      'Connection refused — is the server running?',
      ['GET /sanctum/csrf-cookie'],
    ],
    [
      'a broken escape in the token',
      () => ({ status: 204, setCookies: ['XSRF-TOKEN=%E0%A4'] }),
      false,
      'URI malformed',
      ['GET /sanctum/csrf-cookie'],
    ],
    ['success', () => ok('', 204), true, null, ['GET /sanctum/csrf-cookie', 'POST /login']],
  ])('session-cookie login: %s', async (_label, route, result, error, expected) => {
    answer = route
    expect(await logins.sanctumLogin(login().sanctum, options)).toBe(result)
    expect(sent()).toEqual(expected)
    expect(
      http.requests.every(
        (r) => r.acceptInvalidCerts && r.url.startsWith(`${APP}/`) && !r.url.startsWith(`${APP}//`),
      ),
    ).toBe(true)
    if (error === 'URI malformed') expect(login().sanctum.error).toBeTruthy()
    else expect(login().sanctum.error).toBe(error)
    expect(login().sanctum.status).toBe(result ? 'authenticated' : 'error')
    expect(http.open()).toEqual([])
  })

  it('logs out only an established session, whatever the answer', async () => {
    answer = () => ok('', 419)
    await logins.sanctumLogout(login().sanctum, APP, '/logout', false)
    expect(sent()).toEqual([])
    answer = (r) =>
      path(r) === '/logout' ? ok('', 419) : { status: 204, setCookies: ['XSRF-TOKEN=t1'] }
    await logins.sanctumLogin(login().sanctum, { ...options, baseUrl: APP })
    await logins.sanctumLogout(login().sanctum, APP, '/logout', false)
    expect(sent()).toEqual(['GET /sanctum/csrf-cookie', 'POST /login', 'POST /logout'])
    expect(http.header(http.requests[2], 'x-xsrf-token')).toEqual(['t1'])
    expect([login().sanctum.status, login().sanctum.token]).toEqual(['idle', null])
  })

  const bearer = {
    baseUrl: APP,
    endpoint: '/api/login',
    fields: [],
    tokenPath: 'data.access_token',
    acceptInvalidCerts: false,
  }
  it.each<[string, FakeHttpOutcome, string, string | null, string | null]>([
    [
      'a token at the default path',
      ok('{"data":{"access_token":"abc"}}'),
      'data.access_token',
      'abc',
      null,
    ],
    [
      '201 is accepted',
      ok('{"data":{"access_token":"abc"}}', 201),
      'data.access_token',
      'abc',
      null,
    ],
    ['204 is a failure', ok('', 204), 'data.access_token', null, 'Login failed (204)'],
    ['not JSON', ok('<html>'), 'data.access_token', null, 'Response is not valid JSON.'],
    [
      'missing at the path',
      ok('{"data":{}}'),
      'data.access_token',
      null,
      'Token not found at path "data.access_token" in response.',
    ],
    [
      'an empty text',
      ok('{"data":{"access_token":""}}'),
      'data.access_token',
      null,
      'Token not found at path "data.access_token" in response.',
    ],
    ['a number', ok('{"token":12.5}'), 'token', '12.5', null],
    ['a list position', ok('{"tokens":["first"]}'), 'tokens.0', 'first', null],
    ['an empty path', ok('{"a":1}'), '', null, 'Token not found at path "" in response.'],
    [
      'endpoint missing',
      ok('', 404),
      'data.access_token',
      null,
      'Login endpoint not found at /api/login.',
    ],
  ])('bearer login: %s', async (_label, outcome, tokenPath, token, error) => {
    answer = () => outcome
    expect(await logins.bearerAutoLogin(login().bearer, { ...bearer, tokenPath })).toBe(
      token !== null,
    )
    expect(login().bearer.token).toBe(token)
    expect(login().bearer.error).toBe(error)
    expect(http.open()).toEqual([])
  })
})

describe('leaving a project', () => {
  it('logs out of a session-cookie project and drops the bearer token', async () => {
    answer = () => ({ status: 204, setCookies: [] })
    const { project } = await setup({ auth: { type: 'sanctum', sanctum_logout_endpoint: '/bye' } })
    await logins.sanctumLogin(login().sanctum, {
      baseUrl: APP,
      csrfEndpoint: '/c',
      loginEndpoint: '/l',
      loginFields: [],
      acceptInvalidCerts: false,
    })
    login().bearer.token = 't'
    handle('open_project', () => ({
      project: { name: 'x', path: '/srv/x', base_url: '' },
      is_laravel: false,
      has_env: false,
      has_vendor: false,
      base_url: '',
    }))
    await project.openProject('/srv/x')
    await vi.waitFor(() => expect(login().sanctum.status).toBe('idle'))
    expect(sent()).toEqual(['GET /c', 'POST /l', 'POST /bye'])
    expect(login().bearer.token).toBeNull()
  })

  it('only resets the session when the settings of the project left cannot be read', async () => {
    const { project } = await setup()
    project.activeProject = { ...project.activeProject!, settings: '{broken' }
    login().sanctum.status = 'authenticated'
    handle('open_project', () => ({
      project: { name: 'x', path: '/srv/x', base_url: '' },
      is_laravel: false,
      has_env: false,
      has_vendor: false,
      base_url: '',
    }))
    await project.openProject('/srv/x')
    expect(login().sanctum.status).toBe('idle')
    expect(logged('project', 'WARN')).toContainEqual(
      expect.stringMatching(/^Sanctum logout failed during project switch \| SyntaxError/),
    )
    expect(sent()).toEqual([])
  })

  it('logs the project URL redacted', async () => {
    await db.insertProject('p', '/srv/p', 'http://user:secret@app.test/?api_key=k')
    expect(logged('db')).toContain(
      'insertProject — name=p path=/srv/p baseUrl=http://[REDACTED]@app.test/?api_key=[REDACTED]',
    )
  })
})

export type { RouteRow }

describe('a held token and the origin that issued it', () => {
  const OTHER = 'http://other.test'
  const hostOf = (r: FakeHttpRequest) => new URL(r.url).host
  // Each login's token is named after the host that issued it. The session-cookie login runs
  // after a 419, which only staging answers to a request without the token.
  it.each<[string, Record<string, unknown>, string, (r: FakeHttpRequest) => FakeHttpOutcome]>([
    [
      'the bearer token',
      { auth: { type: 'bearer', bearer_auto: true, bearer_auto_fields: [] } },
      'authorization',
      (r) => (path(r) === '/api/login' ? ok(`{"data":{"access_token":"${hostOf(r)}"}}`) : ok()),
    ],
    [
      'the XSRF token',
      { auth: { type: 'sanctum', sanctum_login_fields: [] } },
      'x-xsrf-token',
      (r) => {
        if (path(r) === '/sanctum/csrf-cookie')
          return { status: 204, setCookies: [`XSRF-TOKEN=${hostOf(r)}`] }
        if (path(r) === '/login') return ok('', 204)
        return hostOf(r) === 'staging.test' && http.header(r, 'x-xsrf-token').length === 0
          ? ok('{}', 419)
          : ok()
      },
    ],
  ])(
    "%s goes nowhere else once the active environment's URL is edited",
    async (_label, settings, header, route) => {
      answer = route
      const { project, request } = await selected({ ...settings, ...staging() })
      await request.sendRequest()
      const carried = (host: string) =>
        http.requests.filter((r) => hostOf(r) === host).flatMap((r) => http.header(r, header))
      expect(carried('staging.test').some((value) => value.includes('staging.test'))).toBe(true)

      // The same environment, at another address: no switch, so the logins are not cleared.
      await project.updateSettings(staging({ url: OTHER }))
      await vi.waitFor(() => expect(request.url).toBe(`${OTHER}/r0`))
      await request.sendRequest()
      expect(http.requests.some((r) => hostOf(r) === 'other.test' && path(r) === '/r0')).toBe(true)
      expect(carried('other.test').filter((value) => value.includes('staging.test'))).toEqual([])
      expect(request.response?.status).toBe(200)
    },
  )
})

describe('what was typed for a route', () => {
  const specs: RouteSpec[] = [
    {
      method: 'POST',
      uri: 'users/{user}',
      parameters: ['user'],
      fields: [{ name: 'name' }, { name: 'avatar', field_type: 'file' }],
    },
    { uri: 'other' },
  ]

  it('stays with the route across other routes until the project is left', async () => {
    const { project, request, routes } = await setup({}, specs)
    const [a, b] = routes
    const avatar = new File(['png'], 'me.png', { type: 'image/png' })
    await request.selectRoute(a, APP)
    request.setParameter('user', '7')
    // Set to nothing on purpose: remembered with the rest.
    request.setBodyValue('name', '')
    request.setFileValue('avatar', avatar)
    request.addQueryParam()
    request.setQueryParam(0, 'q', '1')
    request.setHeader(1, 'Accept', 'text/plain')
    await request.selectRoute(b, APP)
    expect(request.bodyValues).toEqual({})
    expect(request.setFields).toEqual({})
    await request.selectRoute(a, APP)
    expect(request.parameters).toEqual({ user: '7' })
    expect(request.setFields).toEqual({ name: true, avatar: true })
    request.setBodyValue('name', 'Ann')
    expect(request.bodyValues).toEqual({ name: 'Ann', avatar: 'me.png' })
    expect(request.fileValues).toEqual({ avatar })
    expect(request.queryParams).toEqual([{ key: 'q', value: '1', enabled: true }])
    expect(request.headers[1]).toMatchObject({ key: 'Accept', value: 'text/plain' })
    expect(request.displayUrl).toBe(`${APP}/users/7?q=1`)

    await project.selectProject({ ...project.activeProject! })
    await request.selectRoute(a, APP)
    expect(request.bodyValues).toEqual({ name: '', avatar: '' })
    expect(request.fileValues).toEqual({})
    expect(request.setFields).toEqual({})
  })

  it('follows a rescanned record: new fields and their check, gone fields and routes dropped', async () => {
    const { project, request, routes } = await setup({ enforce_required_fields: true }, specs)
    const [a, b] = routes
    await request.selectRoute(b, APP)
    request.addQueryParam()
    await request.selectRoute(a, APP)
    request.setBodyValue('name', 'Ann')
    request.setParameter('user', '7')
    const fresh: RouteRow = {
      ...a,
      body_fields: JSON.stringify([
        { name: 'email', field_type: 'string', required: true, rules_raw: '', source: 'validated' },
        { name: 'name', field_type: 'string', required: false, rules_raw: '', source: 'validated' },
      ]),
    }
    project.routes = [fresh]
    await vi.waitFor(() => expect(request.selectedRoute).toBe(fresh))
    expect(request.bodyFields.map((field) => field.name)).toEqual(['email', 'name'])
    expect(request.bodyValues).toEqual({ email: '', name: 'Ann' })
    expect(request.displayUrl).toBe(`${APP}/users/7`)
    await request.sendRequest()
    expect(toasts.useToastStore().toasts.map((t) => t.message)).toEqual([
      'Fill in all required fields before sending.',
    ])
    expect(http.requests).toEqual([])

    // The route that is gone takes its draft with it.
    await request.selectRoute(b, APP)
    expect(request.queryParams).toEqual([])
  })

  it('marks an answer sent to another base URL as one of an earlier send', async () => {
    const { project, request } = await selected(staging(), { uri: 'x' })
    await request.sendRequest()
    expect(request.fromEarlierSend).toBe(false)
    await project.setEnvironment(0)
    await vi.waitFor(() => expect(request.baseUrl).toBe(APP))
    expect(request.fromEarlierSend).toBe(true)
    await request.sendRequest()
    expect(request.fromEarlierSend).toBe(false)
  })
})
