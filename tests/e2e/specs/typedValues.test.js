// Requests as typed, in the real window against the local stand-in for the application, with
// PHP's own readers as the judge of what arrived: untouched fields stay out, a number goes with
// its digits, text that is not a number is marked and refused, lists and nested names reach the
// query as PHP reads them, an empty path parameter refuses the send, and a field set to nothing
// goes empty until it is unset.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { readFileSync, rmSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { dataRoot, launch } from '../lib/app.js'
import {
  LOGIN_FIELDS,
  fixtureCopy,
  openThroughPicker,
  pointAtPort,
  reselectProject,
  row,
  storeSettings,
  toasts,
} from '../lib/project.js'
import { startTestApp } from '../../fixtures/servers/test-app.js'

// What PHP makes of a query string and of a JSON body; each integer it decoded is written
// "int:" and its digits, so that no double on this side rounds it.
function phpReads(query, body) {
  const script = String.raw`
    $in = json_decode(file_get_contents('php://stdin'), true);
    parse_str(ltrim($in['query'], '?'), $query);
    $body = $in['body'] === '' ? null : json_decode($in['body'], true, 512, JSON_BIGINT_AS_STRING);
    $out = ['query' => $query, 'body' => $body];
    array_walk_recursive($out, function (&$v) { if (is_int($v)) $v = "int:$v"; });
    echo json_encode($out);`
  return JSON.parse(execFileSync('php', ['-r', script], { input: JSON.stringify({ query, body }) }).toString())
}

const textOf = (browser, selector) =>
  browser.execute((selector) => document.querySelector(selector)?.textContent?.trim() ?? null, selector)
const status = (browser) => textOf(browser, '[data-response-status]')

async function pick(browser, key) {
  await row(browser, key).click()
  await browser.$('[data-url-bar]').waitForExist({ timeout: 5000 })
}

async function field(browser, name) {
  const input = browser.$(`[data-field-row][data-name="${name}"] [data-field-input]`)
  await input.waitForExist({ timeout: 5000 })
  return input
}

describe('requests as typed', () => {
  let app
  let server
  const root = dataRoot()
  const project = fixtureCopy()

  before(async () => {
    // The comments route of this copy validates a list, a nested member and a number, all sent
    // in the query of its GET.
    const controller = join(project, 'app/Http/Controllers/PostController.php')
    const source = readFileSync(controller, 'utf8')
    const anchor = "        $page = $request->query('page');"
    assert.ok(source.includes(anchor), 'the fixture controller no longer reads the page')
    writeFileSync(
      controller,
      source.replace(
        anchor,
        `        $request->validate(['ids' => 'array', 'ids.*' => 'integer', 'filter.status' => 'string', 'per' => 'integer']);\n${anchor}`,
      ),
    )
    server = await startTestApp()
    pointAtPort(project, server.port)
    app = await launch({ root, env: { CORVANE_TEST_PICK_FOLDER: project } })
    await openThroughPicker(app.browser)
  })
  after(async () => {
    await app?.close()
    await server?.close()
    rmSync(root, { recursive: true, force: true })
    rmSync(dirname(project), { recursive: true, force: true })
  })

  test('an empty path parameter refuses the send; lists and nested fields reach PHP as typed', async () => {
    const { browser } = app
    await pick(browser, 'GET:posts/{post}/comments/{comment?}')
    const before = server.requests.length
    await browser.$('[data-send]').click()
    await browser.waitUntil(async () => (await toasts(browser)).includes('The path parameter {post} has no value.'), {
      timeout: 5000,
      timeoutMsg: `no refusal named the parameter (toasts: ${await toasts(browser)})`,
    })
    assert.equal(server.requests.length, before, 'a request went out with a placeholder in its path')

    await browser.$('[data-parameter-row][data-name="post"] [data-parameter-input]').setValue('3')
    await (await field(browser, 'ids.*')).setValue('9007199254740993')
    await (await field(browser, 'filter.status')).setValue('open & closed')
    await browser.$('[data-send]').click()
    await browser.waitUntil(async () => (await status(browser)) === '200 OK', {
      timeout: 15_000,
      timeoutMsg: `the status never read 200 OK (${await status(browser)})`,
    })
    const [sent] = server.requests.slice(before)
    // The optional {comment?} left empty takes its segment with it; untouched fields stay out.
    assert.equal(sent.path, '/posts/3/comments')
    assert.equal(sent.query, '?ids%5B%5D=9007199254740993&filter%5Bstatus%5D=open+%26+closed')
    assert.deepEqual(phpReads(sent.query, '').query, { ids: ['9007199254740993'], filter: { status: 'open & closed' } })

    // Text that is not a number is marked beside its field and refuses the send, naming it.
    await (await field(browser, 'per')).setValue('0x10')
    await browser.$('[data-field-row][data-name="per"] [data-field-invalid]').waitForExist({ timeout: 5000 })
    const count = server.requests.length
    await browser.$('[data-send]').click()
    await browser.waitUntil(async () => (await toasts(browser)).includes('"per" is not a number.'), {
      timeout: 5000,
      timeoutMsg: `no refusal named the field (toasts: ${await toasts(browser)})`,
    })
    assert.equal(server.requests.length, count)
  })

  test('a JSON body carries only what was set, numbers digit for digit, and an emptied field until it is unset', async () => {
    const { browser } = app
    await pick(browser, 'POST:posts')
    await (await field(browser, 'title')).setValue('Hello')
    const send = async () => {
      const before = server.requests.length
      await browser.$('[data-send]').click()
      // The stand-in answers a POST without a session 419, as the framework does.
      await browser.waitUntil(async () => (await status(browser)) === '419 Page Expired', {
        timeout: 15_000,
        timeoutMsg: `the status never read 419 Page Expired (${await status(browser)})`,
      })
      return server.requests.slice(before).find((r) => r.method === 'POST' && r.path === '/posts')
    }
    let sent = await send()
    // "body" is required and "published" a boolean; nobody touched them, so neither goes.
    assert.equal(sent.body, '{"title":"Hello"}')

    await (await field(browser, 'tags.*')).setValue('9007199254740993')
    const body = await field(browser, 'body')
    await body.setValue('x')
    // Emptied as a user empties it: the input's text goes, and the field stays set.
    await browser.execute(() => {
      const input = document.querySelector('[data-field-row][data-name="body"] [data-field-input]')
      input.value = ''
      input.dispatchEvent(new Event('input', { bubbles: true }))
    })
    await browser.$('[data-field-row][data-name="body"] [data-field-sent-empty]').waitForExist({ timeout: 5000 })
    sent = await send()
    assert.equal(sent.body, '{"title":"Hello","body":"","tags":[9007199254740993]}')
    assert.deepEqual(phpReads('', sent.body).body, { title: 'Hello', body: '', tags: ['int:9007199254740993'] })

    await browser.$('[data-field-row][data-name="body"] [data-field-unset]').click()
    sent = await send()
    assert.equal(sent.body, '{"title":"Hello","tags":[9007199254740993]}')
  })

  // The host keeps the session cookie across a restart; the card says so and its Logout ends
  // the session at the application.
  test('after a restart the login card shows the kept session and logs it out', async () => {
    let { browser } = app
    await storeSettings(browser, root, { auth: { type: 'sanctum', sanctum_login_fields: LOGIN_FIELDS } })
    await reselectProject(browser)
    const cardText = () => textOf(browser, '[data-sanctum-status] [data-login-text]')
    await browser.$('[data-sanctum-status] [data-reauthenticate]').waitForExist({ timeout: 5000 })
    await browser.$('[data-sanctum-status] [data-reauthenticate]').click()
    await browser.waitUntil(async () => (await cardText()) === 'Session active', {
      timeout: 10_000,
      timeoutMsg: `the login never succeeded (${await cardText()})`,
    })

    await app.close()
    app = await launch({ root, env: { CORVANE_TEST_PICK_FOLDER: project } })
    browser = app.browser
    await reselectProject(browser)
    await browser.waitUntil(async () => (await cardText()) === 'Session active', {
      timeout: 10_000,
      timeoutMsg: `the kept session was not shown (${await cardText()})`,
    })
    const before = server.requests.length
    await browser.$('[data-sanctum-status] [data-logout]').click()
    await browser.waitUntil(async () => (await cardText()) === 'Not authenticated', { timeout: 10_000 })
    await browser.waitUntil(() => server.requests.length > before, { timeout: 10_000 })
    const [logout] = server.requests.slice(before)
    assert.equal(`${logout.method} ${logout.path}`, 'POST /logout')
    // The XSRF token comes from the kept cookie, decoded, as the session's own login sent it.
    const token = decodeURIComponent(/XSRF-TOKEN=([^;]+)/.exec(logout.headers.cookie)[1])
    assert.equal(logout.headers['x-xsrf-token'], token)
  })
})
