// The desktop shell as a user meets it: the window and its menu, the silent sync run, the
// bridge's answers, menu keys, a second launch, and what the page may not do.
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import {
  binary,
  callBridge,
  dataFolder,
  launch,
  pressKeys,
  recordEvents,
  runToExit,
  visibleWindows,
  waitForEvent,
} from '../lib/app.js'

describe('a normal start', () => {
  let app
  const picked = mkdtempSync(join(tmpdir(), 'corvane-picked-'))
  before(async () => {
    app = await launch({ env: { CORVANE_TEST_PICK_FOLDER: picked } })
    await recordEvents(app.browser)
  })
  after(async () => {
    await app?.close()
    rmSync(picked, { recursive: true, force: true })
  })

  test('shows the window with its menu above the page', async () => {
    const { browser } = app
    assert.equal(await browser.getTitle(), 'Corvane')
    assert.equal(await browser.execute(() => document.visibilityState), 'visible')
    assert.equal(visibleWindows().length, 1)
    const rect = await browser.getWindowRect()
    assert.deepEqual([rect.width, rect.height], [1200, 800])
    const page = await browser.execute(() => [innerWidth, innerHeight])
    assert.equal(page[0], 1200)
    assert.ok(page[1] < 800, `the menu bar takes room above the page (page height ${page[1]})`)
  })

  test('logs the search-path outcome once, before anything the page logs', async () => {
    const log = join(dataFolder(app.root), 'corvane.log')
    let lines = []
    await app.browser.waitUntil(
      async () => {
        lines = existsSync(log) ? readFileSync(log, 'utf8').split('\n') : []
        return lines.some((line) => line.includes('Application started'))
      },
      { timeout: 10_000, timeoutMsg: 'the page never logged its start' },
    )
    const startup = lines.filter((line) => line.includes(' [startup] '))
    assert.equal(startup.length, 1, lines.join('\n'))
    assert.match(startup[0], /^\[.+\] \[INFO\] \[startup\] Linux PATH enrich/)
    assert.equal(lines[0], startup[0], 'the first line of the log')
  })

  test('hands the platform name to the page before its scripts run', async () => {
    assert.equal(await app.browser.execute(() => window.__corvaneHost.platform), 'linux')
  })

  test('answers commands with their value or their error text', async () => {
    const cases = [
      ['get_os_info', {}, { ok: true, value: 'Linux (x86_64)' }],
      ['get_mcp_status', {}, { ok: true, value: null }],
      [
        'append_log',
        {},
        {
          ok: false,
          value:
            'invalid args `line` for command `append_log`: command append_log missing required key line',
        },
      ],
      ['read_logs', { maxBytes: -1 }, { ok: false, value: 'invalid args `maxBytes` for command `read_logs`: invalid value: integer `-1`, expected usize' }],
      ['Get_Cwd', {}, { ok: false, value: 'Command Get_Cwd not found' }],
    ]
    for (const [command, args, expected] of cases) {
      assert.deepEqual(await callBridge(app.browser, command, args), expected, command)
    }
  })

  test('gives the page its facilities', async () => {
    const { browser } = app
    assert.deepEqual(await callBridge(browser, 'app.version'), { ok: true, value: '0.11.0' })
    assert.deepEqual(await callBridge(browser, 'cli.cli_matches'), {
      ok: true,
      value: { sync: { occurrences: 0, value: false }, path: { occurrences: 0, value: null } },
    })
    assert.deepEqual(await callBridge(browser, 'dialog.open', { directory: true }), {
      ok: true,
      value: picked,
    })
    assert.deepEqual(await callBridge(browser, 'event.emit', { event: 'page-own', payload: { n: 1 } }), {
      ok: true,
      value: null,
    })
    assert.deepEqual((await waitForEvent(browser, 'page-own')).payload, { n: 1 })
  })

  test('refuses operations outside the permission table', async () => {
    for (const operation of ['window.title', 'shell.execute', 'dialog.save', 'tray.new']) {
      assert.deepEqual(
        await callBridge(app.browser, operation, {}),
        { ok: false, value: `${operation} is not allowed for window \`main\`` },
        operation,
      )
    }
  })

  test('the opener refuses anything but web, mail and telephone addresses', async () => {
    for (const url of ['file:///etc/passwd', 'javascript:alert(1)']) {
      assert.deepEqual(await callBridge(app.browser, 'opener.open_url', { url }), {
        ok: false,
        value: `Not allowed to open URL: ${url}`,
      })
    }
  })

  test('the page cannot navigate away from its own origin', async () => {
    const { browser } = app
    await browser.execute(() => {
      location.href = 'http://127.0.0.1:9/elsewhere'
    })
    await new Promise((r) => setTimeout(r, 500))
    assert.equal(await browser.getUrl(), 'corvane://app/index.html')
    assert.equal((await callBridge(browser, 'get_os_info')).ok, true)
  })

  test('Ctrl+, reaches the page as menu-settings', async () => {
    pressKeys('ctrl+comma')
    const event = await waitForEvent(app.browser, 'menu-settings')
    assert.equal(event.payload, null)
  })

  test('a second launch reaches the page and ends at once', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'corvane-second-'))
    try {
      const second = spawnSync(binary, ['-s', '-p', '/srv/project'], {
        cwd: folder,
        env: app.env,
        timeout: 10_000,
      })
      assert.equal(second.status, 0, second.stderr.toString())
      const event = await waitForEvent(app.browser, 'single-instance')
      assert.deepEqual(event.payload, { args: [binary, '-s', '-p', '/srv/project'], cwd: folder })
      assert.equal(visibleWindows().length, 1)
    } finally {
      rmSync(folder, { recursive: true, force: true })
    }
  })
})

describe('a silent sync run', () => {
  for (const flag of ['--sync', '-s']) {
    test(`${flag} never shows the window and ends with the page's exit code`, async () => {
      const run = await runToExit({ args: [flag, '-p', '/srv/no-such-project'] })
      assert.equal(run.sawWindow, false)
      assert.equal(run.signal, null, 'the run ended by itself')
      // The page decides the code: 0 for an unknown project, 1 when the lookup itself failed.
      const expected = run.log.includes('Project not found: /srv/no-such-project') ? 0 : 1
      if (expected === 1) assert.match(run.log, /Hidden sync failed/)
      assert.equal(run.code, expected, run.log)
    })
  }

  test('an unknown argument counts as a normal start', async () => {
    const app = await launch({ args: ['--unknown'] })
    try {
      const matches = await callBridge(app.browser, 'cli.cli_matches')
      assert.deepEqual(matches, { ok: false, value: "unexpected argument '--unknown' found" })
      assert.equal(await app.browser.execute(() => document.visibilityState), 'visible')
      assert.equal(visibleWindows().length, 1)
    } finally {
      await app.close()
    }
  })
})
