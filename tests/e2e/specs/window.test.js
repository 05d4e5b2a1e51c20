// The window under the user's hands: no menu key acts behind a modal dialog and the issue report
// keeps what was typed; Escape cancels a confirmation; a session is logged out wherever the
// window forgets it; nothing that comes and goes moves the route rows or the Send button; what
// the user typed for a route (files too) stays with it across other routes, Settings and a
// rescan, which also brings the route's new record; an answer from elsewhere is marked as such;
// and optional fields nobody filled in are not sent.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { describe, test } from 'node:test'
import { callBridge, dataRoot, pressKeys, recordEvents } from '../lib/app.js'
import {
  LOGIN_FIELDS,
  fixtureCopy,
  reselectProject,
  resetToDefaults,
  row,
  statusWithCookie,
  storeSettings,
  toasts,
  waitForRoutes,
} from '../lib/project.js'
import { runAgainstTestApp } from '../lib/testAppRun.js'

const textOf = (browser, selector) =>
  browser.execute((selector) => document.querySelector(selector)?.textContent?.trim() ?? null, selector)
const status = (browser) => textOf(browser, '[data-response-status]')
const readClipboard = () => execFileSync('xclip', ['-selection', 'clipboard', '-o']).toString()

async function pick(browser, key) {
  await row(browser, key).click()
  await browser.waitUntil(
    () => browser.execute((key) => document.querySelector(`[data-route-row][data-route-key="${key}"]`)?.className.includes('border-primary'), key),
    { timeout: 5000, timeoutMsg: `${key} never became the selected route` },
  )
  await browser.$('[data-send]').waitForExist({ timeout: 5000 })
}

// Sends the selected route afresh and answers its status once it shows.
async function send(browser) {
  await browser.execute(() => document.querySelector('[data-response-status]')?.remove())
  await browser.$('[data-send]').click()
  await browser.waitUntil(async () => !!(await status(browser)), { timeout: 15_000, timeoutMsg: 'no status was shown' })
  return status(browser)
}

async function openSettings(browser) {
  pressKeys('ctrl+comma')
  await browser.$('[data-settings-page]').waitForExist({ timeout: 10_000, timeoutMsg: 'the settings page never opened' })
}

async function closeSettings(browser) {
  await browser.$('[data-settings-close]').click()
  await browser.$('[data-send]').waitForExist({ timeout: 5000 })
}

const fieldInput = (name) => `[data-field-row][data-name="${name}"] input`
const fieldValue = (browser, name) => browser.execute((s) => document.querySelector(s)?.value ?? null, fieldInput(name))

async function typeField(browser, name, text) {
  const input = browser.$(fieldInput(name))
  await input.waitForExist({ timeout: 5000 })
  await input.setValue(text)
}

// Where the route rows and the Send button stand, in page pixels.
const positions = (browser) =>
  browser.execute(() => {
    const box = (element) => {
      const rect = element.getBoundingClientRect()
      return [rect.left, rect.top, rect.width, rect.height].map(Math.round).join(',')
    }
    return {
      rows: [...document.querySelectorAll('[data-route-row]')].map((row) => `${row.dataset.routeKey}@${box(row)}`),
      send: document.querySelector('[data-send]') ? box(document.querySelector('[data-send]')) : null,
    }
  })

describe('the window under the user’s hands', () => {
  const root = dataRoot()
  const project = fixtureCopy()
  const run = runAgainstTestApp(root, project, { staging: true })
  const stagingEnv = (extra = {}) => ({ name: 'Staging', color: '#ef4444', url: run.staging.url, is_local: false, ...extra })

  test('no menu key acts under the issue report, which keeps its text; once it is closed they act again', async () => {
    const { browser } = run.app
    await recordEvents(browser)
    assert.equal((await callBridge(browser, 'event.emit', { event: 'menu-bug-report', payload: null })).ok, true)
    const field = browser.$('[data-testid="issue-report-description"]')
    await field.waitForExist({ timeout: 5000 })
    const typed = 'Sending api/user twice shows the first answer under the second URL, every time.'
    await field.setValue(typed)

    // The Settings key, then the menu bar through the keyboard (F10 opens it, the arrows reach
    // "Check for Update", Return chooses it). Under the dialog these keys go to the field.
    for (const key of ['ctrl+comma', 'F10', 'Down', 'Down', 'Return']) pressKeys(key)
    // A key typed after them reaches the field once they have had their turn; a call over the
    // bridge after that is answered after any event they sent.
    pressKeys('Z')
    await browser.waitUntil(async () => (await field.getValue()).endsWith('Z'), { timeout: 5000, timeoutMsg: 'the typed key never arrived' })
    await callBridge(browser, 'app.version')
    const seen = await browser.execute(() => window.__seenEvents.map((event) => event.name))
    assert.deepEqual(seen, ['menu-bug-report'], 'the menu acted under the dialog')
    assert.equal(await browser.$('[data-settings-page]').isExisting(), false)
    const kept = await field.getValue()
    assert.ok(kept.startsWith(typed), kept)

    // Closed beside the form, it opens again with the text; Cancel throws the text away.
    await browser.$('[data-testid="issue-report-backdrop"]').click({ x: -500, y: 0 })
    await field.waitForExist({ reverse: true, timeout: 5000 })
    assert.equal((await callBridge(browser, 'event.emit', { event: 'menu-bug-report', payload: null })).ok, true)
    await field.waitForExist({ timeout: 5000 })
    assert.equal(await field.getValue(), kept)
    await browser.$('[data-testid="issue-report-cancel"]').click()
    await field.waitForExist({ reverse: true, timeout: 5000 })

    // The menu acts again once the dialog is gone.
    await openSettings(browser)
    await browser.$('[data-settings-close]').click()
    await browser.$('[data-settings-page]').waitForExist({ reverse: true, timeout: 5000 })
  })

  test('Escape cancels the reset’s confirmation as its Cancel does', async () => {
    const { browser } = run.app
    await openSettings(browser)
    await browser.$('[data-settings-reset]').click()
    const dialog = browser.$('[data-testid="confirm-backdrop"]')
    await dialog.waitForExist({ timeout: 5000 })
    pressKeys('Escape')
    await dialog.waitForExist({ reverse: true, timeout: 5000, timeoutMsg: 'Escape left the confirmation open' })
    assert.equal(await browser.$('[data-settings-page]').isExisting(), true, 'Escape reached the page below')
    assert.equal((await toasts(browser)).includes('Settings reset to defaults'), false)
    await browser.$('[data-settings-close]').click()
    await browser.$('[data-settings-page]').waitForExist({ reverse: true, timeout: 5000 })
  })

  test('the login card, the environment switcher and the name check move no route row and not the Send button', async () => {
    const { browser } = run.app
    await storeSettings(browser, root, {})
    await reselectProject(browser)
    await pick(browser, 'GET:users')
    const alone = await positions(browser)

    // A second environment, with a session login of its own: the switcher has work to do and,
    // once it is chosen, the login card shows.
    await storeSettings(browser, root, { live_request: { environments: [stagingEnv({ auth: { type: 'sanctum', sanctum_login_fields: LOGIN_FIELDS } })], active_index: 0 } })
    await reselectProject(browser)
    await pick(browser, 'GET:users')
    assert.equal(await browser.$('[data-environment-next]').isEnabled(), true)
    assert.deepEqual(await positions(browser), alone, 'the switcher moved the layout')
    pressKeys('ctrl+bracketright')
    await browser.$('[data-sanctum-status]').waitForExist({ timeout: 5000, timeoutMsg: 'the login card never showed' })
    assert.equal(await textOf(browser, '[data-environment-name]'), 'Staging')
    assert.deepEqual(await positions(browser), alone, 'the login card moved the layout')
    pressKeys('ctrl+bracketleft')
    await browser.$('[data-sanctum-status]').waitForExist({ reverse: true, timeout: 5000 })
    assert.deepEqual(await positions(browser), alone)

    await openSettings(browser)
    await browser.$('[data-settings-tab-button="live-request"]').click()
    const name = browser.$('[data-env-card] [data-env-name]')
    await name.waitForExist({ timeout: 5000 })
    const below = () =>
      browser.execute(() =>
        ['[data-env-url]', '[data-env-confirm]'].map((selector) => {
          const rect = document.querySelector(`[data-env-card] ${selector}`).getBoundingClientRect()
          return `${Math.round(rect.left)},${Math.round(rect.top)}`
        }),
      )
    const before = await below()
    // The name emptied as a user's Backspace would: one input event with nothing left.
    await browser.execute(() => {
      const input = document.querySelector('[data-env-card] [data-env-name]')
      input.value = ''
      input.dispatchEvent(new Event('input', { bubbles: true }))
    })
    await browser.$('[data-env-card] [data-env-name-error]').waitForExist({ timeout: 5000 })
    assert.equal(await textOf(browser, '[data-env-card] [data-env-name-error]'), 'Name is required')
    assert.deepEqual(await below(), before, 'the name check moved what is below it')
    await name.setValue('Staging')
    await browser.$('[data-env-card] [data-env-name-error]').waitForExist({ reverse: true, timeout: 5000 })
    assert.deepEqual(await below(), before)
    await browser.$('[data-settings-close]').click()
    await browser.$('[data-settings-page]').waitForExist({ reverse: true, timeout: 5000 })
  })

  test('switching environments logs the session out where it was made', async () => {
    const { browser } = run.app
    await storeSettings(browser, root, {
      auth: { type: 'sanctum', sanctum_login_fields: LOGIN_FIELDS },
      live_request: { environments: [stagingEnv()], active_index: 0 },
    })
    await reselectProject(browser)
    await pick(browser, 'GET:api/user')
    assert.equal(await send(browser), '200 OK')
    const held = run.server.requests.findLast((r) => r.path === '/api/user').headers.cookie
    assert.equal(await statusWithCookie(`${run.server.url}/api/user`, held), 200)
    const before = run.server.requests.length

    pressKeys('ctrl+bracketright')
    await browser.waitUntil(() => run.server.seen().slice(before).includes('POST /logout'), {
      timeout: 10_000,
      timeoutMsg: 'the session was never logged out',
    })
    assert.equal(await statusWithCookie(`${run.server.url}/api/user`, held), 401)
    pressKeys('ctrl+bracketleft')
    await browser.waitUntil(async () => (await textOf(browser, '[data-environment-name]')) === 'Local', { timeout: 5000 })
    assert.equal(await textOf(browser, '[data-login-text]'), 'Not authenticated')
  })

  test('leaving the project logs out a session made under an environment’s own authentication', async () => {
    const { browser } = run.app
    await storeSettings(browser, root, {
      live_request: { environments: [stagingEnv({ auth: { type: 'sanctum', sanctum_login_fields: LOGIN_FIELDS } })], active_index: 1 },
    })
    await reselectProject(browser)
    await pick(browser, 'GET:api/user')
    assert.equal(await send(browser), '200 OK')
    const held = run.staging.requests.findLast((r) => r.path === '/api/user').headers.cookie
    const before = run.staging.requests.length
    await reselectProject(browser)
    await browser.waitUntil(() => run.staging.seen().slice(before).includes('POST /logout'), {
      timeout: 10_000,
      timeoutMsg: 'the session made at the environment was never logged out',
    })
    assert.equal(await statusWithCookie(`${run.staging.url}/api/user`, held), 401)
  })

  test('after a reset, an answer from another environment is marked as one of an earlier send', async () => {
    const { browser } = run.app
    await storeSettings(browser, root, { live_request: { environments: [stagingEnv()], active_index: 1 } })
    await reselectProject(browser)
    await pick(browser, 'GET:users')
    assert.equal(await send(browser), '200 OK')
    assert.equal(await browser.$('[data-earlier-response]').isExisting(), false)
    await resetToDefaults(browser)
    await closeSettings(browser)
    assert.match(await textOf(browser, '[data-display-url]'), new RegExp(`^${run.server.url}/users`))
    assert.equal(await textOf(browser, '[data-earlier-response]'), 'The response below is from an earlier send.')
    assert.equal(await status(browser), '200 OK')
    assert.equal(await send(browser), '200 OK')
    assert.equal(await browser.$('[data-earlier-response]').isExisting(), false)
  })

  test('a chosen file stays chosen across a visit to Settings and goes with the send', async () => {
    const { browser } = run.app
    await storeSettings(browser, root, {})
    await reselectProject(browser)
    const upload = join(dirname(project), 'uploads', 'kept.png')
    mkdirSync(dirname(upload), { recursive: true })
    writeFileSync(upload, 'PNG-BYTES-OF-KEPT')
    await pick(browser, 'POST:users')
    const chosen = () => browser.execute(() => [...(document.querySelector('[data-field-row][data-name="avatar"] [data-field-file]')?.files ?? [])].map((f) => f.name))
    await browser.$('[data-field-row][data-name="avatar"] [data-field-file]').setValue(upload)
    await browser.waitUntil(async () => (await chosen()).length === 1, { timeout: 5000, timeoutMsg: 'no file was chosen' })
    await openSettings(browser)
    await closeSettings(browser)
    assert.deepEqual(await chosen(), ['kept.png'])
    const before = run.server.requests.length
    await send(browser)
    const [sent] = run.server.requests.slice(before).filter((r) => r.path === '/users')
    assert.ok(sent.body.includes('PNG-BYTES-OF-KEPT'), 'the file did not go with the send')
    assert.doesNotMatch(sent.body, /name="age"/, 'the optional age nobody filled in was sent')
  })

  test('optional fields nobody filled in are left out of the body and the cURL text', async () => {
    const { browser } = run.app
    await storeSettings(browser, root, {})
    await reselectProject(browser)
    await pick(browser, 'POST:posts')
    await typeField(browser, 'title', 'T')
    await typeField(browser, 'body', 'B')
    const before = run.server.requests.length
    await send(browser)
    const [sent] = run.server.requests.slice(before).filter((r) => r.path === '/posts')
    assert.deepEqual(JSON.parse(sent.body), { title: 'T', body: 'B' })
    await browser.$('[data-copy-curl]').click()
    await browser.waitUntil(() => readClipboard().includes('/posts'), { timeout: 5000, timeoutMsg: 'no cURL command was copied' })
    const data = /-d '([^']*)'/.exec(readClipboard())
    assert.ok(data, readClipboard())
    assert.deepEqual(JSON.parse(data[1]), { title: 'T', body: 'B' })
  })

  test('what was typed for a route stays with it; a rescan keeps it and brings the route’s new record', async () => {
    const { browser } = run.app
    await storeSettings(browser, root, { enforce_required_fields: true })
    await reselectProject(browser)
    await pick(browser, 'POST:posts')
    await typeField(browser, 'title', 'A draft title')
    await pick(browser, 'GET:users')
    await browser.$('[data-add-query]').click()
    await browser.$('[data-query-key]').setValue('page')
    await pick(browser, 'POST:posts')
    assert.equal(await fieldValue(browser, 'title'), 'A draft title')
    await pick(browser, 'GET:users')
    assert.equal(await browser.$('[data-query-key]').getValue(), 'page')

    // The route now asks for an email and no longer takes "published".
    const controller = join(project, 'app/Http/Controllers/PostController.php')
    const source = readFileSync(controller, 'utf8')
    writeFileSync(
      controller,
      source
        .replace("'title' => 'required|string|max:120',", "'title' => 'required|string|max:120',\n            'email' => 'required|email',")
        .replace("'published' => 'boolean',\n", ''),
    )
    await pick(browser, 'POST:posts')
    await typeField(browser, 'body', 'Some body')
    await browser.$('[data-rescan]').click()
    await waitForRoutes(browser)
    await browser.$(fieldInput('email')).waitForExist({ timeout: 10_000, timeoutMsg: 'the kept selection never showed the new field' })
    assert.equal(await browser.$(fieldInput('published')).isExisting(), false)
    assert.equal(await fieldValue(browser, 'title'), 'A draft title')
    assert.equal(await fieldValue(browser, 'body'), 'Some body')
    const before = run.server.requests.length
    await browser.$('[data-send]').click()
    await browser.waitUntil(async () => (await toasts(browser)).includes('Fill in all required fields before sending.'), {
      timeout: 5000,
      timeoutMsg: 'the required email was not asked for',
    })
    assert.equal(run.server.requests.length, before)
    await pick(browser, 'GET:users')
    assert.equal(await browser.$('[data-query-key]').getValue(), 'page')
  })
})
