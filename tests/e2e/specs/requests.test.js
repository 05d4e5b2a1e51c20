// Requests in the real window against a local stand-in for the running application: pick a
// route, fill it, send it and see the status; the session-cookie login with its one retry after
// 419; the automatic bearer login; a guarded environment's countdown and what a refused send
// leaves; path values that need encoding; Cancel of a hanging request; and the request state
// after a restart.
import assert from 'node:assert/strict'
import { execFile, execFileSync } from 'node:child_process'
import { mkdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { callBridge, dataRoot, launch, pressKeys } from '../lib/app.js'
import { LOGIN_FIELDS, fixtureCopy, openThroughPicker, progressSeen, query, recordProgress, reselectProject, row, storeSettings, pointAtPort } from '../lib/project.js'
import { startTestApp } from '../../fixtures/servers/test-app.js'

async function pick(browser, key) {
  await row(browser, key).click()
  await browser.waitUntil(async () => (await browser.$('[data-url-bar]').isExisting()), {
    timeout: 5000,
    timeoutMsg: `${key} never opened in the request panel`,
  })
}

// Text as the page holds it; the driver's visible text of a cut element can come back empty.
const textOf = (browser, selector) =>
  browser.execute((selector) => document.querySelector(selector)?.textContent?.trim() ?? null, selector)
const shownUrl = (browser) => textOf(browser, '[data-display-url]')

const status = (browser) => browser.execute(() => document.querySelector('[data-response-status]')?.textContent?.trim() ?? null)

async function sendAndWait(browser, expected) {
  await browser.$('[data-send]').click()
  await browser.waitUntil(async () => (await status(browser)) === expected, {
    timeout: 15_000,
    timeoutMsg: `the status never read ${expected} (it reads ${await status(browser)}; error ${await browser.execute(() => document.querySelector('[data-error-text]')?.textContent)})`,
  })
}

async function typeInto(browser, selector, text) {
  const input = browser.$(selector)
  await input.waitForExist({ timeout: 5000 })
  await input.setValue(text)
}

describe('sending requests', () => {
  let app
  let server
  const root = dataRoot()
  const project = fixtureCopy()
  // A file to upload, in a folder of its own.
  const upload = join(dirname(project), 'up loads', 'me.png')
  const header = (request, name) => request.headers[name.toLowerCase()]
  let httpMissing = false
  const needsHttp = (t) => {
    if (httpMissing) t.skip('this build has no HTTP client facility')
    return httpMissing
  }

  before(async () => {
    server = await startTestApp()
    pointAtPort(project, server.port)
    mkdirSync(dirname(upload))
    writeFileSync(upload, 'PNG-BYTES-OF-ME')
    app = await launch({ root, env: { CORVANE_TEST_PICK_FOLDER: project } })
    await openThroughPicker(app.browser)
    // A build without the host's HTTP client cannot send at all; every flow below needs it.
    const probe = await callBridge(app.browser, 'http.fetch_cancel', { rid: 0 })
    httpMissing = !probe.ok && /is not allowed for window|not found$/.test(String(probe.value))
  })
  after(async () => {
    await app?.close()
    await server?.close()
    rmSync(root, { recursive: true, force: true })
    rmSync(dirname(project), { recursive: true, force: true })
  })

  test('the project points at the test application', () => {
    assert.deepEqual(query(root, 'SELECT base_url FROM projects'), [{ base_url: server.url }])
  })

  test('a route filled with a parameter and a field goes out and shows its status', async (t) => {
    if (needsHttp(t)) return
    const { browser } = app
    await pick(browser, 'GET:posts/{post}/comments/{comment?}')
    await typeInto(browser, '[data-parameter-row][data-name="post"] [data-parameter-input]', '3')
    await typeInto(browser, '[data-field-row][data-name="page"] [data-field-input]', '2')
    assert.equal(await shownUrl(browser), `${server.url}/posts/3/comments?page=2`)
    const before = server.requests.length
    await sendAndWait(browser, '200 OK')
    const [sent] = server.requests.slice(before)
    assert.equal(`${sent.method} ${sent.path}${sent.query}`, 'GET /posts/3/comments?page=2')
    assert.equal(header(sent, 'accept'), 'application/json')
    // A GET carries no body, so nothing labels one.
    assert.equal(header(sent, 'content-type'), undefined)
    assert.match(await textOf(browser, '[data-response-time]'), /^\d+ms$/)
    // The values are stored beside the send; the status can show before the write is in.
    const stored = () => query(root, 'SELECT parameters_values, body_values FROM saved_requests')
    await browser.waitUntil(() => stored().length > 0, { timeout: 5000 })
    assert.deepEqual(stored(), [{ parameters_values: '{"post":"3","comment":""}', body_values: '{"page":"2"}' }])
  })

  test('a path value with a blank, "?", "#" and "%" goes out encoded; a URL that cannot be sent says why', async (t) => {
    if (needsHttp(t)) return
    const { browser } = app
    await pick(browser, 'GET:users/{user}')
    await typeInto(browser, '[data-parameter-row][data-name="user"] [data-parameter-input]', 'docs/a b.txt?#%')
    assert.equal(await shownUrl(browser), `${server.url}/users/docs/a%20b.txt%3F%23%25`)
    const before = server.requests.length
    await sendAndWait(browser, '200 OK')
    assert.deepEqual(server.requests.slice(before).map((r) => `${r.path}${r.query}`), ['/users/docs/a%20b.txt%3F%23%25'])

    // A blank in the environment's own address is not encoded for the user: nothing can be sent.
    await storeSettings(browser, root, { live_request: { environments: [{ name: 'Typo', color: '#ef4444', url: `${server.url}/a b`, is_local: false }], active_index: 1 } })
    await reselectProject(browser)
    await pick(browser, 'GET:users')
    await browser.$('[data-send]').click()
    await browser.$('[data-error-text]').waitForExist({ timeout: 10_000 })
    assert.equal(await textOf(browser, '[data-error-text]'), `Could not send the request — the URL holds blanks or control characters (${server.url}/a b/users).`)
    assert.equal(server.requests.length, before + 1)
    await storeSettings(browser, root, {})
    await reselectProject(browser)
  })

  // The server's own decoding of what it received is the reference: each value arrives whole,
  // in its own place, a value typed already encoded as typed, and no dot segment climbs out.
  test('a path value stays in its own place and is not encoded twice', async (t) => {
    if (needsHttp(t)) return
    const { browser } = app
    await pick(browser, 'GET:users/{user}')
    const input = '[data-parameter-row][data-name="user"] [data-parameter-input]'
    for (const [typed, target, decoded] of [
      ['../../orders', '/users/%2E%2E/%2E%2E/orders', ['..', '..', 'orders']],
      ['..', '/users/%2E%2E', ['..']],
      ['a%20b', '/users/a%20b', ['a b']],
      ['./x/..%2F/100%', '/users/%2E/x/..%2F/100%25', ['.', 'x', '../', '100%']],
      ['é ü/%C3%A9', '/users/%C3%A9%20%C3%BC/%C3%A9', ['é ü', 'é']],
    ]) {
      await typeInto(browser, input, typed)
      assert.equal(await shownUrl(browser), `${server.url}${target}`)
      const before = server.requests.length
      await sendAndWait(browser, '200 OK')
      const [sent] = server.requests.slice(before)
      assert.equal(sent.target, target, typed)
      assert.deepEqual(sent.target.split('/').slice(2).map(decodeURIComponent), decoded, typed)
    }
  })

  test('Copy as cURL uploads a chosen file by its full path, from whatever folder it is run', async (t) => {
    if (needsHttp(t)) return
    const { browser } = app
    await pick(browser, 'POST:users')
    const field = browser.$('[data-field-row][data-name="avatar"] [data-field-file]')
    await field.waitForExist({ timeout: 5000 })
    // The window's chooser tells the page where the chosen file lies; under the driver, which
    // answers file fields itself, the test tells it so.
    assert.equal((await callBridge(browser, 'event.emit', { event: 'files-chosen', payload: { paths: [upload] } })).ok, true)
    await field.setValue(upload)
    await browser.waitUntil(() => browser.execute(() => document.querySelector('[data-field-file]').files.length === 1), {
      timeout: 5000,
      timeoutMsg: 'no file was chosen',
    })
    await browser.$('[data-copy-curl]').click()
    const readClipboard = () => execFileSync('xclip', ['-selection', 'clipboard', '-o']).toString()
    await browser.waitUntil(() => readClipboard().includes('/users'), { timeout: 5000, timeoutMsg: 'no cURL command was copied' })
    const command = readClipboard()
    assert.ok(command.includes(`-F 'avatar=@"${upload}"'`), command)
    const before = server.requests.length
    // Run apart from this process, which serves the application the command talks to.
    await new Promise((done, fail) =>
      execFile('sh', ['-c', `${command} -s -o /dev/null`], { cwd: tmpdir() }, (error) => (error ? fail(error) : done())),
    )
    const [sent] = server.requests.slice(before)
    assert.ok(sent.body.includes('PNG-BYTES-OF-ME'), 'the file did not go with the command')

    // Another file of the same name, from another folder, that no choice reported (as a file
    // dropped on the field): the command never names the first one's path for it.
    const other = join(dirname(project), 'other', 'me.png')
    mkdirSync(dirname(other))
    writeFileSync(other, 'OTHER-BYTES')
    await field.setValue(other)
    await browser.$('[data-copy-curl]').click()
    await browser.waitUntil(() => !readClipboard().includes(upload), { timeout: 5000, timeoutMsg: 'the first path is still copied' })
    assert.ok(readClipboard().includes(`-F 'avatar=@"me.png"'`), readClipboard())
  })

  test('Cancel stops a request the application never answers', async (t) => {
    if (needsHttp(t)) return
    const { browser } = app
    await pick(browser, 'GET:users/{user}')
    await typeInto(browser, '[data-parameter-row][data-name="user"] [data-parameter-input]', 'hang')
    await browser.$('[data-send]').click()
    const cancel = browser.$('[data-cancel]')
    await cancel.waitForExist({ timeout: 5000 })
    await browser.waitUntil(() => server.requests.some((r) => r.path === '/users/hang'), { timeout: 5000 })
    await cancel.click()
    await browser.$('[data-error-text]').waitForExist({ timeout: 5000 })
    assert.equal(await textOf(browser, '[data-error-text]'), 'Request was cancelled')
    assert.equal(await browser.$('[data-send]').isExisting(), true)
  })

  test('the session-cookie login answers a 419 and the request is sent once more with the decoded token', async (t) => {
    if (needsHttp(t)) return
    const { browser } = app
    await storeSettings(browser, root, { auth: { type: 'sanctum', sanctum_login_fields: LOGIN_FIELDS } })
    await reselectProject(browser)
    await browser.$('[data-sanctum-status]').waitForExist({ timeout: 5000 })
    assert.equal(await textOf(browser, '[data-sanctum-status] [data-login-text]'), 'Not authenticated')
    await pick(browser, 'POST:posts')
    await typeInto(browser, '[data-field-row][data-name="title"] [data-field-input]', 'Hello')
    await typeInto(browser, '[data-field-row][data-name="body"] [data-field-input]', 'World')
    const before = server.requests.length
    await sendAndWait(browser, '200 OK')
    const flow = server.requests.slice(before)
    assert.deepEqual(
      flow.map((r) => `${r.method} ${r.path}`),
      ['POST /posts', 'GET /sanctum/csrf-cookie', 'POST /login', 'POST /posts'],
    )
    const token = decodeURIComponent(/XSRF-TOKEN=([^;]+)/.exec(flow[2].headers.cookie)[1])
    assert.match(token, /==$/, 'the cookie value is held decoded')
    assert.equal(header(flow[2], 'x-xsrf-token'), token)
    assert.equal(header(flow[3], 'x-xsrf-token'), token)
    assert.equal(header(flow[3], 'referer'), server.url)
    // The optional fields nobody filled in (published, tags, summary) are left out.
    assert.equal(flow[3].body, '{"title":"Hello","body":"World"}')
    assert.equal(await textOf(browser, '[data-sanctum-status] [data-login-text]'), 'Session active')
    // Copy as cURL carries the session's cookies exactly as the send did.
    await browser.$('[data-copy-curl]').click()
    const readClipboard = () => execFileSync('xclip', ['-selection', 'clipboard', '-o']).toString()
    await browser.waitUntil(() => readClipboard().includes('/posts'), { timeout: 5000, timeoutMsg: 'no cURL command was copied' })
    assert.equal(/ -b '([^']*)'/.exec(readClipboard())?.[1], flow[3].headers.cookie)
  })

  test('the automatic bearer login runs before the first send and its token goes on later requests', async (t) => {
    if (needsHttp(t)) return
    const { browser } = app
    await storeSettings(browser, root, { auth: { type: 'bearer', bearer_auto: true, bearer_auto_fields: LOGIN_FIELDS } })
    await reselectProject(browser)
    await browser.$('[data-bearer-status]').waitForExist({ timeout: 5000 })
    await pick(browser, 'GET:api/user')
    const before = server.requests.length
    await sendAndWait(browser, '200 OK')
    await browser.$('[data-send]').click()
    await browser.waitUntil(() => server.requests.length === before + 3, { timeout: 10_000 })
    const flow = server.requests.slice(before)
    assert.deepEqual(flow.map((r) => `${r.method} ${r.path}`), ['POST /api/login', 'GET /api/user', 'GET /api/user'])
    assert.match(header(flow[1], 'authorization'), /^Bearer [0-9a-f]{32}$/)
    assert.equal(header(flow[2], 'authorization'), header(flow[1], 'authorization'))
    // The test application's tokens are plain ones, not JWTs.
    assert.equal(await textOf(browser, '[data-bearer-status] [data-login-text]'), 'Token active')
  })

  test("a guarded environment asks first, cancels itself after its countdown, and sends once confirmed", async (t) => {
    if (needsHttp(t)) return
    const { browser } = app
    await storeSettings(browser, root, {
      live_request: {
        environments: [{ name: 'Staging', color: '#ef4444', url: server.url, is_local: false, require_confirmation: true }],
        active_index: 1,
      },
    })
    await reselectProject(browser)
    assert.equal(await textOf(browser, '[data-environment-name]'), 'Staging')
    await pick(browser, 'GET:users')
    const before = server.requests.length
    await browser.$('[data-send]').click()
    const count = browser.$('[data-safety-count]')
    await count.waitForExist({ timeout: 5000 })
    assert.equal(await textOf(browser, '[data-safety-count]'), '00:05')
    assert.equal(await textOf(browser, '[data-safety-environment]'), 'Staging')
    // Under the question only its own keys act: the rescan key starts nothing and closes nothing.
    await recordProgress(browser)
    pressKeys('ctrl+shift+s')
    await browser.waitUntil(async () => (await textOf(browser, '[data-safety-count]')) === '00:02', { timeout: 5000 })
    assert.deepEqual(await progressSeen(browser), [], 'a rescan started under the question')
    assert.match(await count.getAttribute('class'), /text-red-500/)
    await browser.$('[data-safety-confirm]').waitForExist({ reverse: true, timeout: 5000 })
    assert.equal(server.requests.length, before, 'nothing went out')
    assert.equal(await browser.$('[data-send]').isExisting(), true)
    assert.equal(await textOf(browser, '[data-request-not-sent]'), 'Request not sent')

    await browser.$('[data-send]').click()
    await browser.$('[data-safety-send]').waitForExist({ timeout: 5000 })
    await browser.$('[data-safety-send]').click()
    await browser.waitUntil(async () => (await status(browser)) === '200 OK', { timeout: 10_000 })
    assert.deepEqual(server.requests.slice(before).map((r) => `${r.method} ${r.path}`), ['GET /users'])
    assert.equal(await browser.$('[data-request-not-sent]').isExisting(), false)

    // Refused once more: the answer in view is the earlier one, and says so.
    await browser.$('[data-send]').click()
    await browser.$('[data-safety-cancel]').waitForExist({ timeout: 5000 })
    await browser.$('[data-safety-cancel]').click()
    await browser.$('[data-request-not-sent]').waitForExist({ timeout: 5000 })
    assert.equal(await textOf(browser, '[data-earlier-response]'), 'The response below is from an earlier send.')
    assert.equal(await status(browser), '200 OK')
    assert.deepEqual(server.requests.slice(before).map((r) => `${r.method} ${r.path}`), ['GET /users'])
  })

  test('the request state comes back after a restart', async (t) => {
    if (needsHttp(t)) return
    await app.close()
    app = await launch({ root, env: { CORVANE_TEST_PICK_FOLDER: project } })
    const { browser } = app
    await reselectProject(browser)
    await pick(browser, 'GET:posts/{post}/comments/{comment?}')
    assert.equal(await browser.$('[data-parameter-row][data-name="post"] [data-parameter-input]').getValue(), '3')
    assert.equal(await browser.$('[data-field-row][data-name="page"] [data-field-input]').getValue(), '2')
    assert.equal(await shownUrl(browser), `${server.url}/posts/3/comments?page=2`)
  })
})
