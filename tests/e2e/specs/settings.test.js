// The settings page in the real window against a local stand-in for the running application:
// opened by the menu key, a recorded shortcut and Ctrl+Shift+A, switched with Ctrl and a digit,
// closed with Ctrl+W or Escape; the request timeout as stored; the session-cookie and bearer logins of the
// General tab; an excluded route brought back; and the reset to defaults with the MCP port.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import net from 'node:net'
import { join } from 'node:path'
import { describe, test } from 'node:test'
import { callBridge, dataFolder, dataRoot, pressKeys } from '../lib/app.js'
import { fixtureCopy, progressSeen, query, recordProgress, routeMenu, row, shownKeys, toasts, waitForRoutes } from '../lib/project.js'
import { runAgainstTestApp } from '../lib/testAppRun.js'
import { CREDENTIALS } from '../../fixtures/servers/test-app.js'

const DEFAULT_DOCUMENT = {
  auth: { type: 'none' },
  ui: { sidebar_position: 'left', sidebar_width: 288 },
  route_group_mode: 'prefix',
  request_timeout: 10,
  enforce_required_fields: false,
  shortcuts: { send_request: 'mod+enter', focus_filter: 'mod+f', open_settings: 'mod+comma' },
  excluded_routes: [],
  excluded_patterns: ['/storage*', '/horizon*', '/telescope*', '/pulse*', '/livewire*', '/_boost*', '/_ignition*', '/_debugbar*'],
  favorite_routes: [],
  preferred_ide: 'vscode',
  accept_invalid_certificates: false,
}

function freePort() {
  return new Promise((done, fail) => {
    const server = net.createServer()
    server.once('error', fail)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => done(port))
    })
  })
}

function connects(port) {
  return new Promise((done) => {
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.end()
      done(true)
    })
    socket.once('error', () => done(false))
  })
}

describe('the settings page', () => {
  const root = dataRoot()
  const project = fixtureCopy()
  const run = runAgainstTestApp(root, project)

  const settings = () => JSON.parse(query(root, 'SELECT settings FROM projects')[0].settings || '{}')
  const page = () => run.app.browser.$('[data-settings-page]')
  const textOf = (selector) =>
    run.app.browser.execute((selector) => document.querySelector(selector)?.textContent?.trim() ?? null, selector)
  const shownTab = () =>
    run.app.browser.execute(
      () => [...document.querySelectorAll('[data-settings-panel]')].find((panel) => panel.style.display !== 'none')?.dataset.settingsPanel,
    )
  const sent = (from) => run.server.requests.slice(from).map((request) => `${request.method} ${request.path}`)

  async function stored(check, message) {
    await run.app.browser.waitUntil(async () => check(settings()), { timeout: 10_000, timeoutMsg: message })
  }
  async function openPage(keys = 'ctrl+comma') {
    pressKeys(keys)
    await page().waitForExist({ timeout: 5000, timeoutMsg: `${keys} did not open the settings` })
  }
  async function closePage() {
    pressKeys('ctrl+w')
    await page().waitForExist({ reverse: true, timeout: 5000, timeoutMsg: 'Ctrl+W did not close the settings' })
  }
  async function showTab(id) {
    await run.app.browser.$(`[data-settings-tab-button="${id}"]`).click()
    await run.app.browser.waitUntil(async () => (await shownTab()) === id, { timeout: 5000 })
  }
  async function fillRows(form, values) {
    const rows = await run.app.browser.$$(`${form} [data-login-row]`)
    for (const [index, value] of values.entries()) await rows[index].$('[data-login-value]').setValue(value)
  }

  test('the menu key opens the page on General, Ctrl with a digit picks a tab, Ctrl+W closes it', async () => {
    await openPage()
    assert.equal(await shownTab(), 'general')
    assert.equal(await run.app.browser.$('[data-route-count]').isExisting(), false, 'the page replaces the layout')
    pressKeys('ctrl+5')
    await run.app.browser.waitUntil(async () => (await shownTab()) === 'excluded', { timeout: 5000 })
    pressKeys('ctrl+9')
    assert.equal(await shownTab(), 'excluded')
    await closePage()
    await run.app.browser.$('[data-route-count]').waitForExist({ timeout: 5000 })
  })

  test('Ctrl+Shift+A opens About, and a recorded Open Settings shortcut opens the page', async () => {
    await openPage('ctrl+shift+a')
    assert.equal(await shownTab(), 'about')
    await showTab('shortcuts')
    await run.app.browser.$('[data-shortcut-row="open_settings"] [data-record-shortcut]').click()
    assert.equal(await textOf('[data-shortcut-row="open_settings"] [data-record-shortcut]'), 'Press keys...')
    pressKeys('ctrl+shift+o')
    await stored((s) => s.shortcuts?.open_settings === 'mod+shift+o', 'the recorded shortcut was never stored')
    assert.equal(await textOf('[data-shortcut-row="open_settings"] [data-record-shortcut]'), 'Ctrl+Shift+O')
    await closePage()
    await openPage('ctrl+shift+o')
    await showTab('shortcuts')
    await run.app.browser.$('[data-reset-shortcuts]').click()
    await stored((s) => s.shortcuts?.open_settings === 'mod+comma', 'the default shortcuts were never stored')
    await closePage()
  })

  test('the request timeout is stored clamped when its field is left', async () => {
    const { browser } = run.app
    await openPage()
    const input = browser.$('[data-timeout-input]')
    for (const [typed, seconds] of [
      ['500', 300],
      ['', 10],
      ['-5', 1],
      ['45', 45],
      ['0', 10],
      ['2.5', 2.5],
    ]) {
      // As a user empties it: the whole text selected, then deleted.
      await input.click()
      await browser.keys(['Control', 'a'])
      await browser.keys('Backspace')
      if (typed !== '') await input.addValue(typed)
      await browser.$('[data-settings-page] h1').click()
      await stored((s) => s.request_timeout === seconds, `"${typed}" never stored ${seconds}`)
      assert.equal(await input.getValue(), String(seconds))
    }
    await closePage()
  })

  test('a session-cookie login from the General tab, its logout, and its password kept in the keyring', async () => {
    const { browser } = run.app
    await openPage()
    await browser.$('[data-auth-type="sanctum"]').click()
    await fillRows('[data-sanctum-fields]', [CREDENTIALS.email, CREDENTIALS.password])
    const from = run.server.requests.length
    await browser.$('[data-sanctum-login] [data-authenticate]').click()
    await browser.waitUntil(async () => (await textOf('[data-sanctum-login] [data-login-state-text]')) === 'Session active', {
      timeout: 10_000,
      timeoutMsg: `no session (the panel reads ${await textOf('[data-sanctum-login]')})`,
    })
    assert.deepEqual(sent(from), ['GET /sanctum/csrf-cookie', 'POST /login'])
    assert.deepEqual(JSON.parse(run.server.requests[from + 1].body), CREDENTIALS)
    await browser.$('[data-sanctum-login] [data-end-login]').click()
    await browser.$('[data-sanctum-login] [data-authenticate]').waitForExist({ timeout: 5000 })
    assert.deepEqual(sent(from), ['GET /sanctum/csrf-cookie', 'POST /login', 'POST /logout'])
    await closePage()

    const { auth } = settings()
    assert.equal(auth.type, 'sanctum')
    assert.deepEqual(auth.sanctum_login_fields[0], { key: 'email', value: CREDENTIALS.email, is_secret: false })
    assert.equal(typeof auth.sanctum_login_fields[1].value, 'object', 'the password is a reference, not the clear text')
    await openPage()
    const rows = await browser.$$('[data-sanctum-fields] [data-login-row]')
    assert.equal(await rows[1].$('[data-login-value]').getValue(), CREDENTIALS.password)
    await browser.$('[data-auth-type="none"]').click()
    await stored((s) => s.auth.type === 'none', 'None was never stored')
    await closePage()
  })

  test('an automatic bearer login from the General tab against the test application', async () => {
    const { browser } = run.app
    await openPage()
    await browser.$('[data-auth-type="bearer"]').click()
    await browser.$('[data-bearer-mode="automatic"]').click()
    await fillRows('[data-bearer-fields]', [CREDENTIALS.email, CREDENTIALS.password])
    const from = run.server.requests.length
    await browser.$('[data-bearer-login] [data-authenticate]').click()
    await browser.waitUntil(async () => (await textOf('[data-bearer-login] [data-login-state-text]')) === 'Token acquired', {
      timeout: 10_000,
      timeoutMsg: `no token (the panel reads ${await textOf('[data-bearer-login]')})`,
    })
    assert.deepEqual(sent(from), ['POST /api/login'])
    assert.deepEqual(JSON.parse(run.server.requests[from].body), CREDENTIALS)
    await browser.$('[data-bearer-login] [data-end-login]').click()
    await browser.$('[data-bearer-login] [data-authenticate]').waitForExist({ timeout: 5000 })
    await closePage()
    const { auth } = settings()
    assert.equal(auth.type, 'bearer')
    assert.equal(auth.bearer_auto, true)
    assert.equal(auth.bearer_auto_endpoint, '/api/login')
    assert.equal(auth.bearer_auto_token_path, 'data.access_token')
  })

  test('a route excluded for good comes back from the Excluded Routes tab and stays after a rescan', async () => {
    const { browser } = run.app
    await routeMenu(browser, 'POST:newsletter', 'Exclude permanently')
    await row(browser, 'POST:newsletter').waitForExist({ reverse: true, timeout: 5000 })
    await stored((s) => s.excluded_routes?.includes('POST:newsletter'), 'the exclusion was never stored')
    await openPage()
    await showTab('excluded')
    const excluded = browser.$('[data-excluded-route][data-route-key="POST:newsletter"]')
    assert.match(await textOf('[data-excluded-route][data-route-key="POST:newsletter"]'), /^POST\s*newsletter$/)
    await excluded.$('[data-restore-route]').click()
    await browser.$('[data-excluded-empty]').waitForExist({ timeout: 5000 })
    await stored((s) => s.excluded_routes.length === 0, 'the restore was never stored')
    await closePage()
    await recordProgress(browser)
    pressKeys('ctrl+shift+s')
    await browser.waitUntil(async () => (await progressSeen(browser)).length > 0, { timeout: 5000 })
    await waitForRoutes(browser)
    assert.ok((await shownKeys(browser)).includes('POST:newsletter'))
  })

  test('reset to defaults after edits stores the default document, stops the MCP server and writes port 39821', async () => {
    const { browser } = run.app
    await routeMenu(browser, 'GET:dashboard', 'Add to favorites')
    await routeMenu(browser, 'POST:contact', 'Exclude permanently')
    await stored((s) => s.favorite_routes?.length === 1 && s.excluded_routes?.length === 1, 'the favourite and the exclusion were never stored')
    const port = await freePort()
    assert.deepEqual(await callBridge(browser, 'write_mcp_config', { config: { port } }), { ok: true, value: null })
    assert.deepEqual(await callBridge(browser, 'start_mcp_server', { port }), { ok: true, value: null })
    assert.equal(await connects(port), true)

    await openPage()
    await browser.$('[data-sidebar-side="right"]').click()
    await stored((s) => s.ui.sidebar_position === 'right', 'the sidebar side was never stored')
    // Edits that only a pending or a closing save would store.
    await browser.$('[data-timeout-input]').setValue('77')
    await browser.$('[data-auth-type="basic"]').click()
    await browser.$('[data-basic-username] input').setValue('ann')
    await browser.$('[data-settings-reset]').click()
    await browser.$('[data-testid="confirm-accept"]').click()
    await browser.waitUntil(async () => (await toasts(browser)).includes('Settings reset to defaults'), {
      timeout: 10_000,
      timeoutMsg: 'the reset never said it was done',
    })
    assert.equal(await page().isExisting(), true, 'the reset closed the page by itself')

    assert.deepEqual((await callBridge(browser, 'get_mcp_status')).value, null)
    await browser.waitUntil(async () => !(await connects(port)), { timeout: 5000, timeoutMsg: 'the MCP server still listens' })
    assert.deepEqual(JSON.parse(readFileSync(join(dataFolder(root), 'mcp_config.json'), 'utf8')), { port: 39821 })
    assert.deepEqual(settings(), DEFAULT_DOCUMENT)
    // The open page shows the defaults, not the edits it held before the reset.
    assert.equal(await browser.$('[data-timeout-input]').getValue(), '10')
    assert.equal(await browser.$('[data-auth-type="none"]').getAttribute('class').then((c) => c.includes('border-primary-500')), true)
    pressKeys('Escape')
    await page().waitForExist({ reverse: true, timeout: 5000, timeoutMsg: 'Escape did not close the settings' })
    assert.equal(await browser.execute(() => !!document.querySelector('[data-sidebar-pane] + [data-sidebar-divider]')), true, 'the sidebar is on the left again')
    await openPage()
    // Closing an unedited page writes the document anew, now with every key at its default.
    await closePage()
    const full = { ...DEFAULT_DOCUMENT, docker: { enabled: false, container_name: '', working_dir: '/var/www/html' }, live_request: { environments: [], active_index: 0 } }
    await stored((s) => 'docker' in s, 'closing the page wrote nothing')
    assert.deepEqual(settings(), full)
  })
})
