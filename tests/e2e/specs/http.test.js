// The page's HTTP client in the real window: a call through the bridge reaches a local server,
// its head and body come back, and the cookie it sets is kept in the data folder and sent on.
import assert from 'node:assert/strict'
import { existsSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { startEchoServer } from '../../fixtures/http/echo-server.js'
import { callBridge, dataFolder, launch } from '../lib/app.js'

const wire = (method, url, extra = {}) => ({
  method,
  url,
  headers: [],
  body: null,
  acceptInvalidCerts: false,
  timeoutMs: null,
  ...extra,
})

// One exchange through the page's bridge: start, head, body as text.
async function exchange(browser, request) {
  const started = await callBridge(browser, 'http.fetch', { request })
  assert.equal(started.ok, true, JSON.stringify(started))
  const { rid } = started.value
  const head = await callBridge(browser, 'http.fetch_send', { rid })
  assert.equal(head.ok, true, JSON.stringify(head))
  const body = await callBridge(browser, 'http.fetch_read_body', { rid, as: 'text' })
  assert.equal(body.ok, true, JSON.stringify(body))
  return { head: head.value, body: body.value }
}

describe('the HTTP client', () => {
  let app
  let server
  before(async () => {
    server = await startEchoServer()
    app = await launch()
  })
  after(async () => {
    await app?.close()
    await server?.close()
  })

  test('sends a request to a local server and brings its answer back', async () => {
    const { head, body } = await exchange(
      app.browser,
      wire('POST', server.url('/echo?x=1'), {
        headers: [
          ['X-First', 'one'],
          ['X-Empty', ''],
        ],
        body: { kind: 'text', text: 'héllo from the page' },
      }),
    )
    assert.equal(head.status, 200)
    assert.equal(head.statusText, 'Echoed')
    assert.equal(head.url, server.url('/echo?x=1'))
    assert.deepEqual(
      head.headers.filter(([name]) => name.startsWith('x-')),
      [['x-echo', 'yes']],
    )
    const seen = JSON.parse(body)
    assert.equal(seen.method, 'POST')
    assert.equal(seen.body, 'héllo from the page')
    const raw = seen.headers
    assert.deepEqual(raw.slice(raw.indexOf('X-First'), raw.indexOf('X-First') + 4), [
      'X-First',
      'one',
      'X-Empty',
      '',
    ])
    assert.equal(raw[raw.indexOf('Content-Type') + 1], 'text/plain;charset=UTF-8')
  })

  test('keeps the cookie a server sets and sends it on', async () => {
    const { head } = await exchange(app.browser, wire('GET', server.url('/login')))
    assert.deepEqual(head.setCookies, ['session=e2e-value; Path=/; HttpOnly'])
    const { body } = await exchange(app.browser, wire('GET', server.url('/after')))
    const raw = JSON.parse(body).headers
    assert.equal(raw[raw.indexOf('Cookie') + 1], 'session=e2e-value')
    const file = join(dataFolder(app.root), '.cookies')
    assert.ok(existsSync(file), 'the cookie file is written')
    assert.equal(statSync(file).mode & 0o777, 0o600)
  })

  // What Copy as cURL is given: the Cookie header of the next fetch of the URL, also where the
  // cookie engine's own rules go beyond the plain ones (a secure cookie on a loopback address
  // over http, a cookie of the folder "/api/" at "/api").
  test('the cookie header the page is given is the one the next fetch sends', async () => {
    const set = ['loop_secure=s; Secure; Path=/', 'folder=f; Path=/api/', 'deep=d; Path=/api/v1', 'XSRF-TOKEN=t%3D; Path=/']
    const query = set.map((cookie) => `c=${encodeURIComponent(cookie)}`).join('&')
    const { head } = await exchange(app.browser, wire('GET', server.url(`/set-cookies?${query}`)))
    assert.deepEqual(head.setCookies, set)
    for (const [path, expected] of [
      ['/api', 'folder=f; loop_secure=s; XSRF-TOKEN=t%3D; session=e2e-value'],
      ['/api/v1/users', 'deep=d; folder=f; loop_secure=s; XSRF-TOKEN=t%3D; session=e2e-value'],
      ['/apis', 'loop_secure=s; XSRF-TOKEN=t%3D; session=e2e-value'],
    ]) {
      const given = await callBridge(app.browser, 'http.cookie_header', { url: server.url(path) })
      assert.equal(given.ok, true, JSON.stringify(given))
      const raw = JSON.parse((await exchange(app.browser, wire('GET', server.url(path)))).body).headers
      assert.equal(given.value, raw[raw.indexOf('Cookie') + 1], path)
      assert.equal(given.value, expected, path)
    }
  })

  test('refuses a URL that is neither http nor https', async () => {
    const refused = await callBridge(app.browser, 'http.fetch', {
      request: wire('GET', 'file:///etc/passwd'),
    })
    assert.equal(refused.ok, false)
  })
})
