// The Docker, Live Request, MCP Server and About tabs of the settings page in the real window:
// an environment made in the tab that asks before each send; Docker with a fake `docker`
// first on the search path; the MCP server switched on (it answers `initialize` at its port)
// and off (the port refuses), and a taken port; and the fixture project's facts.
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import net from 'node:net'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { execFileSync } from 'node:child_process'
import { after, before, describe, test } from 'node:test'
import { dataFolder, dataRoot, freePort, launch, pressKeys } from '../lib/app.js'
import { fixtureCopy, openThroughPicker, query, row, waitForRoutes, pointAtPort } from '../lib/project.js'
import { startTestApp } from '../../fixtures/servers/test-app.js'

const here = dirname(fileURLToPath(import.meta.url))
const fakeBin = resolve(here, '../../fixtures/bin')

const textOf = (browser, selector) =>
  browser.execute((selector) => document.querySelector(selector)?.textContent?.trim() ?? null, selector)

function settings(root) {
  const [{ settings: text }] = query(root, 'SELECT settings FROM projects')
  return JSON.parse(text || '{}')
}

async function openSettings(browser) {
  pressKeys('ctrl+comma')
  await browser.$('[data-settings-page]').waitForExist({ timeout: 10_000, timeoutMsg: 'the settings page never opened' })
}

async function closeSettings(browser) {
  pressKeys('ctrl+w')
  await browser.$('[data-settings-page]').waitForExist({ reverse: true, timeout: 10_000, timeoutMsg: 'the settings page never closed' })
}

async function chooseTab(browser, id, tab) {
  await browser.$(`[data-settings-tab-button="${id}"]`).click()
  await browser.$(`[data-settings-tab="${tab}"]`).waitForDisplayed({ timeout: 5000 })
}

async function typeInto(browser, selector, text) {
  const input = browser.$(selector)
  await input.waitForExist({ timeout: 5000 })
  await input.setValue(text)
}

// Leaves a field the way a user does, by clicking elsewhere.
async function leave(browser, selector) {
  await browser.execute((selector) => document.querySelector(selector)?.blur(), selector)
}

async function initialize(port) {
  const answer = await fetch(`http://127.0.0.1:${port}/mcp`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' },
    body: JSON.stringify({
      jsonrpc: '2.0',
      id: 1,
      method: 'initialize',
      params: { protocolVersion: '2025-03-26', capabilities: {}, clientInfo: { name: 'settings-check', version: '1.0.0' } },
    }),
  })
  const text = await answer.text()
  const data = text.trimStart().startsWith('{') ? text : text.split('\n').find((line) => line.startsWith('data:'))?.slice(5)
  return { status: answer.status, body: JSON.parse(data) }
}

function refused(port) {
  return new Promise((done) => {
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.destroy()
      done(false)
    })
    socket.once('error', (error) => done(error.code === 'ECONNREFUSED'))
  })
}

describe('settings tabs', () => {
  let app
  let server
  const root = dataRoot()
  const project = fixtureCopy()
  const fakeLog = join(mkdirSync(join(tmpdir(), `corvane-fake-${process.pid}-${Date.now()}`), { recursive: true }), 'calls.log')

  before(async () => {
    server = await startTestApp()
    pointAtPort(project, server.port)
    mkdirSync(join(project, '.git'))
    app = await launch({
      root,
      env: {
        CORVANE_TEST_PICK_FOLDER: project,
        PATH: `${fakeBin}:${process.env.PATH}`,
        CORVANE_FAKE_LOG: fakeLog,
        CORVANE_FAKE_DOCKER_PS: 'web\\napp\\n',
        CORVANE_FAKE_DOCKER_PROJECT: project,
        CORVANE_FAKE_GIT_BRANCH: 'feature/settings',
        CORVANE_FAKE_GIT_TAG: 'v1.4.0',
      },
    })
    await openThroughPicker(app.browser)
  })
  after(async () => {
    await app?.close()
    await server?.close()
    rmSync(root, { recursive: true, force: true })
    rmSync(dirname(project), { recursive: true, force: true })
    rmSync(dirname(fakeLog), { recursive: true, force: true })
  })

  test('About shows the fixture project facts', async () => {
    const { browser } = app
    await openSettings(browser)
    await chooseTab(browser, 'about', 'AboutTab')
    await browser.waitUntil(async () => (await browser.$('[data-about-facts]').isExisting()), { timeout: 20_000, timeoutMsg: 'the facts never loaded' })
    const rows = await browser.execute(() =>
      [...document.querySelectorAll('[data-about-row]')].map((row) => [row.dataset.aboutRow, row.querySelector('[data-about-value]').textContent.trim()]),
    )
    const php = execFileSync('php', ['-r', 'echo PHP_VERSION;']).toString()
    assert.deepEqual(rows, [
      ['Project Name', 'laravel-app'],
      ['Project Directory', project],
      ['Git Branch', 'feature/settings'],
      ['Git Tag', 'v1.4.0'],
      ['Laravel Version', '13.0.1'],
      ['PHP Version', php],
      ['Composer Version', '2.8.4'],
      ['URL', server.url],
    ])
    assert.equal(await textOf(browser, '[data-about-name]'), 'laravel-app')
    await closeSettings(browser)
  })

  test('an environment made in the Live Request tab asks before each send and counts down', async () => {
    const { browser } = app
    await openSettings(browser)
    await chooseTab(browser, 'live-request', 'LiveRequestTab')
    await browser.$('[data-env-add]').click()
    await typeInto(browser, '[data-env-card] [data-env-name]', 'Staging-Server-1')
    assert.equal(await browser.$('[data-env-card] [data-env-name]').getValue(), 'Staging-Se')
    await typeInto(browser, '[data-env-card] [data-env-url]', 'localhost:8000')
    // Said while typing, before the field is left.
    assert.equal(await textOf(browser, '[data-env-card] [data-env-url-error]'), 'URL must start with http:// or https://')
    await typeInto(browser, '[data-env-card] [data-env-url]', server.url)
    await browser.$('[data-env-card] [data-env-url-error]').waitForExist({ reverse: true, timeout: 5000 })
    await browser.$('[data-env-card] [data-env-confirm]').click()
    await browser.waitUntil(() => settings(root).live_request?.environments?.[0]?.require_confirmation === true, {
      timeout: 10_000,
      timeoutMsg: 'the environment was never stored',
    })
    assert.deepEqual(settings(root).live_request, {
      environments: [{ name: 'Staging-Se', color: '#ef4444', url: server.url, is_local: false, require_confirmation: true }],
      active_index: 0,
    })
    await closeSettings(browser)

    await browser.$('[data-environment-next]').click()
    await browser.waitUntil(async () => (await textOf(browser, '[data-environment-name]')) === 'Staging-Se', { timeout: 5000 })
    await row(browser, 'GET:users').click()
    await browser.$('[data-url-bar]').waitForExist({ timeout: 5000 })
    const sent = server.requests.length
    await browser.$('[data-send]').click()
    await browser.$('[data-safety-count]').waitForExist({ timeout: 5000 })
    assert.equal(await textOf(browser, '[data-safety-count]'), '00:05')
    assert.equal(await textOf(browser, '[data-safety-environment]'), 'Staging-Se')
    await browser.waitUntil(async () => (await textOf(browser, '[data-safety-count]')) === '00:04', { timeout: 5000 })
    await browser.$('[data-safety-cancel]').click()
    await browser.$('[data-safety-count]').waitForExist({ reverse: true, timeout: 5000 })
    assert.equal(server.requests.length, sent, 'nothing went out')
  })

  test('removing the active environment sends to Local, not to the one that moves up', async () => {
    const { browser } = app
    await openSettings(browser)
    await chooseTab(browser, 'live-request', 'LiveRequestTab')
    await browser.$('[data-env-add]').click()
    await browser.waitUntil(async () => (await browser.$$('[data-env-card]')).length === 2, { timeout: 5000 })
    const second = (await browser.$$('[data-env-card]'))[1]
    await second.$('[data-env-name]').setValue('Prod')
    await second.$('[data-env-url]').setValue('https://prod.invalid')
    await browser.execute(() => document.querySelectorAll('[data-env-card] [data-env-url]')[1].blur())
    await browser.waitUntil(() => settings(root).live_request.environments.length === 2, { timeout: 10_000, timeoutMsg: 'Prod was never stored' })
    assert.equal(settings(root).live_request.active_index, 1)
    await browser.$('[data-env-card] [data-env-remove]').click()
    await browser.waitUntil(() => settings(root).live_request.environments.length === 1, { timeout: 10_000, timeoutMsg: 'the removal was never stored' })
    assert.equal(settings(root).live_request.active_index, 0)
    assert.equal(settings(root).live_request.environments[0].name, 'Prod')
    await closeSettings(browser)
    assert.equal(await textOf(browser, '[data-environment-name]'), 'Local')
  })

  test('the Docker tab lists the fake containers, stores the choice and scans through it', async () => {
    const { browser } = app
    await openSettings(browser)
    await chooseTab(browser, 'docker', 'DockerTab')
    await browser.$('[data-docker-enable]').click()
    await browser.$('[data-docker-enabled]').waitForExist({ timeout: 5000 })
    await browser.waitUntil(() => settings(root).docker?.enabled === true, { timeout: 10_000, timeoutMsg: 'Docker was never switched on' })
    assert.deepEqual(settings(root).docker, { enabled: true, container_name: '', working_dir: '/var/www/html' })
    assert.equal(await browser.$('[data-docker-rescan]').isEnabled(), false)
    await browser.$('[data-docker-dropdown]').click()
    await browser.waitUntil(async () => (await browser.$$('[data-docker-container]')).length === 2, { timeout: 10_000, timeoutMsg: 'the containers were never listed' })
    const names = await browser.execute(() => [...document.querySelectorAll('[data-docker-container]')].map((b) => b.textContent.trim()))
    assert.deepEqual(names, ['app', 'web'])
    await browser.$('[data-docker-container="app"]').click()
    await browser.waitUntil(() => settings(root).docker.container_name === 'app', { timeout: 10_000, timeoutMsg: 'the container was never stored' })
    await typeInto(browser, '[data-docker-working-dir]', '/srv/app')
    await leave(browser, '[data-docker-working-dir]')
    await browser.waitUntil(() => settings(root).docker.working_dir === '/srv/app', { timeout: 10_000, timeoutMsg: 'the folder was never stored' })

    writeFileSync(fakeLog, '')
    await browser.$('[data-docker-rescan]').click()
    await browser.waitUntil(() => readFileSync(fakeLog, 'utf8').includes('docker exec app php /srv/app/artisan route:list'), {
      timeout: 20_000,
      timeoutMsg: `the scan never ran in the container (calls: ${readFileSync(fakeLog, 'utf8')})`,
    })
    await closeSettings(browser)
    await waitForRoutes(browser)
    assert.equal(await textOf(browser, '[data-route-count]'), 'Routes: 15')

    await openSettings(browser)
    await chooseTab(browser, 'docker', 'DockerTab')
    await browser.$('[data-docker-disable]').click()
    await browser.waitUntil(() => settings(root).docker?.enabled === false, { timeout: 10_000, timeoutMsg: 'Docker was never switched off' })
    assert.deepEqual(settings(root).docker, { enabled: false, container_name: '', working_dir: '/var/www/html' })
    await browser.$('[data-docker-enable]').waitForExist({ timeout: 5000 })
    await closeSettings(browser)
    await waitForRoutes(browser)
  })

  test('the MCP switch starts a server that answers initialize, and stopping it closes the port', async () => {
    const { browser } = app
    const port = await freePort()
    await openSettings(browser)
    await chooseTab(browser, 'mcp-server', 'McpServerTab')
    await typeInto(browser, '[data-mcp-port]', String(port))
    await leave(browser, '[data-mcp-port]')
    const config = join(dataFolder(root), 'mcp_config.json')
    await browser.waitUntil(() => existsSync(config) && JSON.parse(readFileSync(config, 'utf8')).port === port, {
      timeout: 10_000,
      timeoutMsg: 'the port was never written',
    })
    await browser.$('[data-mcp-switch]').click()
    await browser.waitUntil(async () => (await textOf(browser, '[data-mcp-switch]')) === 'ON', { timeout: 10_000, timeoutMsg: 'the switch never read ON' })
    assert.equal(await textOf(browser, '[data-mcp-status]'), `Port ${port}`)
    const { status, body } = await initialize(port)
    assert.equal(status, 200)
    assert.equal(body.id, 1)
    assert.equal(body.result.serverInfo.name, 'corvane')

    await browser.execute(() => document.querySelector('[data-mcp-section-toggle]').click())
    assert.equal(await textOf(browser, '[data-snippet="cli_claude"]'), `claude mcp add corvane --transport http http://localhost:${port}/mcp`)

    await browser.$('[data-mcp-switch]').click()
    await browser.waitUntil(async () => (await textOf(browser, '[data-mcp-switch]')) === 'OFF', { timeout: 10_000 })
    assert.equal(await textOf(browser, '[data-mcp-status]'), 'Off')
    await browser.waitUntil(() => refused(port), { timeout: 10_000, timeoutMsg: 'the port still accepts connections' })
    await closeSettings(browser)
  })

  test('switching on at a port another program holds shows the error and stays off', async () => {
    const { browser } = app
    const holder = net.createServer()
    await new Promise((done) => holder.listen(0, '127.0.0.1', done))
    const { port } = holder.address()
    try {
      await openSettings(browser)
      await chooseTab(browser, 'mcp-server', 'McpServerTab')
      await typeInto(browser, '[data-mcp-port]', String(port))
      await leave(browser, '[data-mcp-port]')
      await browser.$('[data-mcp-switch]').click()
      await browser.$('[data-mcp-error]').waitForExist({ timeout: 10_000 })
      assert.equal(await textOf(browser, '[data-mcp-error]'), `Port ${port} is already in use. Choose a different port.`)
      assert.equal(await textOf(browser, '[data-mcp-switch]'), 'OFF')
      assert.equal(await textOf(browser, '[data-mcp-status]'), 'Off')
      await closeSettings(browser)
    } finally {
      await new Promise((done) => holder.close(done))
    }
  })
})
