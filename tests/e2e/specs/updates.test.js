// Updates and issue reports in the real window against local stubs: a signed package of a newer
// build is offered, its download shows in the overlay, and the program replaces itself and starts
// the new build with its own arguments; a bug report reaches the web service with the log.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import http from 'node:http'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { binary, callBridge, dataFolder, dataRoot, launch } from '../lib/app.js'

async function startServer(handler) {
  const server = http.createServer(handler)
  await new Promise((done) => server.listen(0, '127.0.0.1', done))
  const { port } = server.address()
  return {
    url: (path = '') => `http://127.0.0.1:${port}${path}`,
    close: () => {
      server.closeAllConnections()
      return new Promise((done) => server.close(done))
    },
  }
}

async function waitFor(check, message, timeout = 20_000) {
  const deadline = Date.now() + timeout
  for (;;) {
    const value = await check()
    if (value) return value
    if (Date.now() > deadline) throw new Error(message)
    await new Promise((r) => setTimeout(r, 50))
  }
}

// The program's visible windows whose title matches, such as the native message boxes, which the
// checks answer with the keyboard as a user would.
function windowsNamed(name) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', name]).toString().trim().split('\n').filter(Boolean)
  } catch {
    return []
  }
}

// None yet: false, so that a wait goes on.
function firstWindows(name) {
  const found = windowsNamed(name)
  return found.length > 0 && found
}

describe('an update offered by the update service', () => {
  let root
  let stub
  let app
  let releaseRest = () => {}
  const checks = []

  before(async () => {
    root = dataRoot()
    const keys = join(root, 'keys')
    mkdirSync(keys)
    execFileSync('minisign', ['-G', '-W', '-p', join(keys, 'k.pub'), '-s', join(keys, 'k.key')], { stdio: 'ignore' })
    // The "new build": a script that writes down how it was started, padded so that its
    // download takes more than one report.
    const marker = join(root, 'started-new-build')
    const packageFile = join(keys, 'package')
    const script = `#!/bin/sh\nprintf '%s\\n' "$@" > '${marker}'\n` + `# ${'x'.repeat(200)}\n`.repeat(1200)
    writeFileSync(packageFile, script)
    // A release's signature names its version, target and architecture as the program reads them.
    const arch = { x64: 'x86_64', arm64: 'aarch64', ia32: 'i686', arm: 'armv7' }[process.arch]
    execFileSync('minisign', ['-S', '-s', join(keys, 'k.key'), '-m', packageFile, '-t', `corvane 0.12.0 linux ${arch}`], {
      stdio: 'ignore',
    })
    const signature = readFileSync(`${packageFile}.minisig`, 'utf8')
    const pubkey = readFileSync(join(keys, 'k.pub')).toString('base64')
    const bytes = Buffer.from(script)
    const half = Math.floor(bytes.length / 2)

    stub = await startServer((request, response) => {
      if (request.url.startsWith('/updates/check/')) {
        checks.push(request.url)
        response.writeHead(200, { 'Content-Type': 'application/json' })
        response.end(
          JSON.stringify({
            version: '0.12.0',
            notes: 'A newer build',
            url: stub.url('/package'),
            signature,
            force: true,
          }),
        )
      } else if (request.url === '/package') {
        // Half now, the rest once the test has seen the overlay.
        response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length })
        response.write(bytes.subarray(0, half))
        releaseRest = () => response.end(bytes.subarray(half))
      } else {
        response.writeHead(404)
        response.end()
      }
    })

    // The program replaces its own file: it runs from a copy.
    mkdirSync(join(root, 'app'))
    const program = join(root, 'app', 'corvane')
    copyFileSync(binary, program)
    chmodSync(program, 0o755)
    app = await launch({
      root,
      program,
      env: { CORVANE_TEST_UPDATE_URL: stub.url(), CORVANE_TEST_UPDATE_PUBKEY: pubkey },
    })
    app.marker = marker
    app.program = program
    app.script = script
  })

  after(async () => {
    releaseRest()
    await app?.close()
    await stub?.close()
    if (root) rmSync(root, { recursive: true, force: true })
  })

  test('downloads with progress, replaces the program and starts the new build', async () => {
    const { browser } = app
    // The silent check at start finds the forced update and announces it.
    const [notice] = await waitFor(() => firstWindows('Update Required'), 'no update notice appeared')
    assert.match(checks[0], /^\/updates\/check\/linux\/[^/]+\/0\.11\.0$/)
    execFileSync('xdotool', ['windowfocus', '--sync', notice, 'key', 'Return'])

    const size = await waitFor(
      () =>
        browser.execute(() => {
          const overlay = document.querySelector('[data-testid="update-overlay"]')
          return overlay ? overlay.querySelector('[data-testid="update-size"]')?.textContent.trim() : null
        }),
      'the overlay never showed the download',
    )
    const [downloaded, total] = size.split(' / ')
    assert.equal(total, `${(Buffer.byteLength(app.script) / 1024).toFixed(1)} KB`)
    assert.match(downloaded, /^\d+\.\d KB$/)
    assert.ok(parseFloat(downloaded) > 0 && parseFloat(downloaded) < parseFloat(total), size)
    assert.equal(
      await browser.execute(() => document.querySelector('[data-testid="update-overlay"] h2').textContent),
      'Downloading update...',
    )
    // A forced update cannot be dismissed.
    assert.equal(await browser.execute(() => document.querySelector('[data-testid="update-cancel"]')), null)

    releaseRest()
    const args = await waitFor(
      () => existsSync(app.marker) && readFileSync(app.marker, 'utf8'),
      'the new build was never started',
    )
    assert.deepEqual(args.trim().split('\n'), ['--automation'])
    assert.equal(readFileSync(app.program, 'utf8'), app.script)
    const log = readFileSync(join(dataFolder(root), 'corvane.log'), 'utf8')
    assert.match(log, /\[INFO\] \[updater\] Updated to version 0\.12\.0, relaunching/)
  })
})

describe('a build without an update service', () => {
  let app
  before(async () => {
    app = await launch()
  })
  after(async () => {
    await app?.close()
  })

  test('says so when asked', async () => {
    const log = () => {
      try {
        return readFileSync(join(dataFolder(app.root), 'corvane.log'), 'utf8')
      } catch {
        return ''
      }
    }
    const failures = () => log().split('\n').filter((line) => line.includes('[ERROR] [updater] Update check failed | No update service is configured'))
    // The silent check at start fails quietly.
    await waitFor(() => failures().length === 1, 'the silent check logged nothing')
    const [main] = await waitFor(() => firstWindows('^Corvane$'), 'the main window is not shown')

    assert.equal((await callBridge(app.browser, 'event.emit', { event: 'check-for-update', payload: null })).ok, true)
    const box = await waitFor(
      () => windowsNamed('^Corvane$').find((window) => window !== main),
      'no message box told the user',
    )
    execFileSync('xdotool', ['windowfocus', '--sync', box, 'key', 'Return'])
    // The failure is logged once the user has read it.
    await waitFor(() => failures().length === 2, 'the check from the menu logged nothing')
    await waitFor(() => windowsNamed('^Corvane$').length === 1, 'the message box stayed open')
  })
})

describe('an issue report', () => {
  let service
  let app
  const reports = []

  before(async () => {
    service = await startServer((request, response) => {
      const chunks = []
      request.on('data', (chunk) => chunks.push(chunk))
      request.on('end', () => {
        reports.push({ url: request.url, headers: request.headers, body: Buffer.concat(chunks).toString('utf8') })
        response.writeHead(204)
        response.end()
      })
    })
    app = await launch({ env: { CORVANE_TEST_SERVICE_URL: service.url() } })
  })

  after(async () => {
    await app?.close()
    await service?.close()
  })

  test('reaches the web service with the masked log attached', async () => {
    const { browser } = app
    const line = '[2025-01-31T09:05:07.123Z] [INFO] [mcp] called http://127.0.0.1:1/x?token=s3cr3t&page=2'
    assert.equal((await callBridge(browser, 'append_log', { line })).ok, true)
    assert.equal((await callBridge(browser, 'event.emit', { event: 'menu-bug-report', payload: null })).ok, true)

    const field = await browser.$('[data-testid="issue-report-description"]')
    await field.waitForDisplayed({ timeout: 10_000 })
    const submit = await browser.$('[data-testid="issue-report-submit"]')
    await field.setValue('Routes of the second project vanish after a rescan with Docker enabled.')
    await browser.waitUntil(async () => await submit.isEnabled(), { timeout: 5000, timeoutMsg: 'submit stayed disabled' })
    await submit.click()
    await (await browser.$('[data-testid="issue-report-done"]')).waitForDisplayed({ timeout: 15_000 })

    assert.equal(reports.length, 1)
    const [report] = reports
    assert.equal(report.url, '/api/v1/issue-reports')
    assert.equal(report.headers['x-corvane-client'], 'desktop')
    assert.equal(report.headers['content-type'], 'application/json')
    const body = JSON.parse(report.body)
    assert.equal(body.description, 'Routes of the second project vanish after a rescan with Docker enabled.')
    assert.equal(body.app_version, '0.11.0')
    assert.equal(body.via_docker, false)
    assert.equal(typeof body.os, 'string')
    assert.match(body.logs, /\[INFO\] \[app\] Application started/)
    assert.ok(body.logs.includes('x?token=[REDACTED]&page=2'), body.logs)
    assert.ok(!body.logs.includes('s3cr3t'))
  })
})
