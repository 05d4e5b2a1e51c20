// The main road in the real window: open the fixture Laravel project through the folder
// picker, watch it scan, and browse its routes: grouping, filter, favourites, hiding and
// excluding, the quick view.
import assert from 'node:assert/strict'
import { rmSync } from 'node:fs'
import { dirname } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { spawnSync } from 'node:child_process'
import { binary, dataRoot, launch, pressKeys } from '../lib/app.js'
import {
  fixtureCopy,
  fixtureRouteKeys,
  openThroughPicker,
  progressSeen,
  query,
  recordProgress,
  routeCount,
  routeMenu,
  row,
  shownKeys,
  toasts,
  tree,
  waitForRoutes,
} from '../lib/project.js'

const screenshot = process.env.CORVANE_E2E_SCREENSHOT

const settings = (root) => JSON.parse(query(root, 'SELECT settings FROM projects')[0].settings)

const groupsOf = async (browser) => (await tree(browser)).map((group) => `${group.prefix} ${group.count}`)

async function waitForKeys(browser, expected, message) {
  await browser.waitUntil(async () => JSON.stringify(await shownKeys(browser)) === JSON.stringify(expected), {
    timeout: 5000,
    timeoutMsg: message,
  })
}

const selectedKeys = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll('[data-route-row].border-primary-500')].map((row) => row.dataset.routeKey),
  )

const buttonText = (browser) =>
  browser.execute(() => document.querySelector('[data-project-button] span').textContent.trim())

describe('opening the fixture project', () => {
  let app
  const root = dataRoot()
  const project = fixtureCopy()
  before(async () => {
    app = await launch({ root, env: { CORVANE_TEST_PICK_FOLDER: project } })
  })
  after(async () => {
    await app?.close()
    rmSync(root, { recursive: true, force: true })
    rmSync(dirname(project), { recursive: true, force: true })
  })

  test('starts empty, with the invitation to choose a project', async () => {
    const { browser } = app
    assert.equal(await buttonText(browser), 'Select Project')
    assert.equal(
      await browser.$('[data-empty-state]').getText(),
      'Use the selector above to choose a Laravel project and start using Corvane.',
    )
  })

  test('scans it with visible progress and shows "Routes: 15"', async () => {
    const { browser } = app
    await openThroughPicker(browser)
    if (screenshot) {
      await browser.pause(500)
      await browser.saveScreenshot(screenshot)
    }
    assert.deepEqual(await progressSeen(browser), [
      'Validating project...',
      'Saving project...',
      'Scanning routes...',
      'Saving routes...',
    ])
    assert.equal(await browser.execute(() => window.__progress.every((entry) => entry.bar)), true)
    assert.equal(await routeCount(browser), 'Routes: 15')
    assert.equal(await browser.$('[data-route-count]').getText(), 'ROUTES: 15', 'shown in capitals')
    assert.equal(await buttonText(browser), 'laravel-app')
    assert.deepEqual(await shownKeys(browser), fixtureRouteKeys)
  })

  test('stores the project and its routes', () => {
    assert.deepEqual(query(root, 'SELECT name, path, base_url FROM projects'), [
      { name: 'laravel-app', path: project, base_url: 'http://127.0.0.1:8000' },
    ])
    const stored = query(root, "SELECT method || ':' || uri AS key FROM routes ORDER BY uri, method")
    assert.deepEqual(
      stored.map((r) => r.key),
      fixtureRouteKeys,
    )
  })

  test('switches between the three group modes and keeps the choice', async () => {
    const { browser } = app
    const cases = [
      ['method', 'HTTP method', ['GET (6)', 'POST (6)', 'PUT (2)', 'PATCH (1)']],
      ['flat', 'No grouping', ['All Routes (15)']],
      [
        'prefix',
        'Path prefix',
        ['/ (1)', 'api (3)', 'contact (1)', 'dashboard (1)', 'newsletter (1)', 'posts (3)', 'users (5)'],
      ],
    ]
    for (const [mode, label, groups] of cases) {
      await browser.$('[data-group-mode-button]').click()
      const entry = browser.$(`[data-group-mode-menu] [data-mode="${mode}"]`)
      assert.equal((await entry.getText()).trim(), label)
      await entry.click()
      await browser.waitUntil(async () => JSON.stringify(await groupsOf(browser)) === JSON.stringify(groups), {
        timeout: 5000,
        timeoutMsg: `${mode}: ${JSON.stringify(await groupsOf(browser))}`,
      })
      assert.equal(await browser.$('[data-group-mode-menu]').isExisting(), false, 'the menu closes')
      assert.equal(settings(root).route_group_mode, mode)
      await browser.$('[data-group-mode-button]').click()
      const checked = await browser.execute(
        () => document.querySelector('[data-group-mode-menu] .text-primary-400')?.dataset.mode,
      )
      assert.equal(checked, mode, 'the current mode carries the mark')
      await browser.$('[data-group-mode-button]').click()
    }
  })

  test('filters after typing pauses, by URI, method or name, and clears at once', async () => {
    const { browser } = app
    // Three letters in quick succession: nothing changes until the pause has passed.
    const early = await browser.executeAsync((done) => {
      const input = document.querySelector('[data-route-filter]')
      for (const text of ['u', 'us', 'use']) {
        input.value = text
        input.dispatchEvent(new Event('input'))
      }
      setTimeout(() => done(document.querySelectorAll('[data-route-row]').length), 60)
    })
    assert.equal(early, 15)
    const use = [
      'GET:api/user',
      'POST:api/user/two-factor-authentication',
      'GET:users',
      'POST:users',
      'GET:users/{user}',
      'PATCH:users/{user}',
      'PUT:users/{user}',
    ]
    await waitForKeys(browser, use, 'the filter "use" never applied')
    assert.deepEqual(await groupsOf(browser), ['api (2)', 'users (5)'])
    assert.equal(await routeCount(browser), 'Routes: 15', 'the count is of all routes')

    const cleared = await browser.executeAsync((done) => {
      document.querySelector('[title="Clear filter"]').click()
      setTimeout(() => done(document.querySelectorAll('[data-route-row]').length), 60)
    })
    assert.equal(cleared, 15)
    assert.equal(await browser.$('[data-route-filter]').getValue(), '')

    const filter = browser.$('[data-route-filter]')
    const typed = [
      ['POST', fixtureRouteKeys.filter((key) => key.startsWith('POST:') || key.includes('posts'))],
      ['users.ind', ['GET:users']],
      ['  DashBoard ', ['GET:dashboard']],
      ['nothing-like-this', []],
    ]
    for (const [text, keys] of typed) {
      await filter.setValue(text)
      await waitForKeys(browser, keys, `the filter ${JSON.stringify(text)} shows ${JSON.stringify(await shownKeys(browser))}`)
    }
    assert.equal(await browser.$('[data-route-tree]').getText(), 'No routes found')
    await browser.$('[title="Clear filter"]').click()
    await waitForKeys(browser, fixtureRouteKeys, 'the cleared filter left routes out')
  })

  test('marks a favourite, shows favourites only, and unmarks it', async () => {
    const { browser } = app
    assert.equal(await browser.$('[data-favorites-toggle]').isExisting(), false, 'no toggle without favourites')
    const labels = await routeMenu(browser, 'GET:dashboard', 'Add to favorites')
    assert.deepEqual(labels, ['Add to favorites'])
    const toggle = browser.$('[data-favorites-toggle]')
    await toggle.waitForExist({ timeout: 5000 })
    assert.equal(await browser.$('[data-route-menu]').isExisting(), false, 'the menu closes')
    assert.deepEqual(settings(root).favorite_routes, ['GET:dashboard'])
    assert.equal(await toggle.getAttribute('title'), 'Show favorites only')

    await toggle.click()
    await waitForKeys(browser, ['GET:dashboard'], 'favourites only still shows other routes')
    assert.equal(await toggle.getAttribute('title'), 'Show all routes')

    assert.deepEqual(await routeMenu(browser, 'GET:dashboard', 'Remove from favorites'), ['Remove from favorites'])
    await browser.$('[data-favorites-toggle]').waitForExist({ reverse: true, timeout: 5000 })
    await waitForKeys(browser, fixtureRouteKeys, 'with no favourite left every route shows again')
    assert.deepEqual(settings(root).favorite_routes, [])
  })

  test('hides a route for the session and excludes another for good, both past a rescan', async () => {
    const { browser } = app
    assert.deepEqual(await routeMenu(browser, 'POST:contact', 'Hide for this session'), [
      'Add to favorites',
      'Hide for this session',
    ])
    assert.deepEqual(await routeMenu(browser, 'POST:newsletter', 'Exclude permanently'), [
      'Add to favorites',
      'Hide for this session',
      'Exclude permanently',
    ])
    const remaining = fixtureRouteKeys.filter((key) => key !== 'POST:contact' && key !== 'POST:newsletter')
    await waitForKeys(browser, remaining, 'the hidden and the excluded route still show')
    assert.deepEqual(settings(root).excluded_routes, ['POST:newsletter'])
    assert.equal(await routeCount(browser), 'Routes: 15')

    await recordProgress(browser)
    await browser.$('[data-rescan]').click()
    await browser.waitUntil(async () => (await progressSeen(browser)).length > 0, { timeout: 5000 })
    await waitForRoutes(browser)
    assert.deepEqual(await shownKeys(browser), remaining)
    assert.deepEqual(settings(root).excluded_routes, ['POST:newsletter'])
  })

  test('the quick view opens for the selected route and closes by Escape or the backdrop', async () => {
    const { browser } = app
    pressKeys('ctrl+shift+v')
    await browser.waitUntil(async () => (await toasts(browser)).includes('Select a route first to use Quick View.'), {
      timeout: 5000,
      timeoutMsg: 'no toast without a selected route',
    })
    assert.equal(await browser.$('[data-quickview]').isExisting(), false)

    await row(browser, 'POST:users').click()
    // Selecting loads the route's saved request state first, so the mark follows a moment later.
    await browser.waitUntil(async () => (await selectedKeys(browser)).join() === 'POST:users', {
      timeout: 5000,
      timeoutMsg: 'the clicked route was not selected',
    })
    for (const close of ['escape', 'backdrop', 'button']) {
      pressKeys('ctrl+shift+v')
      const card = browser.$('[data-quickview]')
      await card.waitForExist({ timeout: 5000, timeoutMsg: `the quick view did not open (before ${close})` })
      const facts = await browser.execute(() => ({
        title: document.querySelector('[data-quickview] h2').textContent.trim(),
        uri: document.querySelector('[data-quickview-uri]').textContent.trim(),
        controller: document.querySelector('[data-quickview-controller]').textContent.trim(),
        labels: [...document.querySelectorAll('[data-quickview] dt')].map((dt) => dt.textContent.trim()),
        copy: [...document.querySelectorAll('[data-quickview] button[title]')].map((b) => b.title),
      }))
      assert.deepEqual(facts, {
        title: 'Route Quick View',
        uri: 'users',
        controller: 'UserController@store',
        labels: ['Method', 'URI', 'Name', 'Controller', 'Middlewares'],
        copy: ['Close', 'Copy name', 'Copy controller', 'Open in IDE'],
      })
      if (close === 'escape') pressKeys('Escape')
      if (close === 'backdrop') {
        await browser.action('pointer').move({ x: 10, y: 10, origin: 'viewport' }).down().up().perform()
      }
      if (close === 'button') await browser.$('[data-quickview-close]').click()
      await card.waitForExist({ reverse: true, timeout: 5000, timeoutMsg: `${close} did not close the quick view` })
    }
  })

  test('Ctrl+Shift+S under the quick view does nothing; a rescan keeps the selected route and the filter', async () => {
    const { browser } = app
    assert.deepEqual(await selectedKeys(browser), ['POST:users'])
    await browser.$('[data-route-filter]').setValue('users')
    await waitForKeys(browser, ['GET:users', 'POST:users', 'GET:users/{user}', 'PATCH:users/{user}', 'PUT:users/{user}'], 'the filter "users" never applied')
    pressKeys('ctrl+shift+v')
    const card = browser.$('[data-quickview]')
    await card.waitForExist({ timeout: 5000 })
    await recordProgress(browser)
    pressKeys('ctrl+shift+s')
    // Keys arrive in order: once Escape has closed the card, the rescan key has had its turn.
    pressKeys('Escape')
    await card.waitForExist({ reverse: true, timeout: 5000, timeoutMsg: 'Escape did not close the quick view' })
    assert.deepEqual(await progressSeen(browser), [], 'a rescan started behind the quick view')
    assert.equal((await toasts(browser)).includes('Syncing routes…'), false)

    pressKeys('ctrl+shift+s')
    await browser.waitUntil(async () => (await progressSeen(browser)).length > 0, { timeout: 5000, timeoutMsg: 'Ctrl+Shift+S started no rescan' })
    await waitForRoutes(browser)
    assert.deepEqual(await selectedKeys(browser), ['POST:users'], 'the rescan lost the selected route')
    assert.equal(await browser.$('[data-route-filter]').getValue(), 'users')
    assert.equal(await browser.$('[data-request-empty]').isExisting(), false)
  })

  test('from the filter, Down and Enter open a route, and Ctrl+Enter on its row sends it', async () => {
    const { browser } = app
    const filter = browser.$('[data-route-filter]')
    await filter.setValue('dashboard')
    await waitForKeys(browser, ['GET:dashboard'], 'the filter "dashboard" never applied')
    await filter.click()
    pressKeys('Down')
    pressKeys('Return')
    await browser.waitUntil(async () => (await selectedKeys(browser)).join() === 'GET:dashboard', { timeout: 5000, timeoutMsg: 'Enter did not open the route' })
    assert.equal(await browser.execute(() => document.activeElement?.dataset.routeKey), 'GET:dashboard')
    await browser.$('[data-send]').waitForExist({ timeout: 5000 })
    // Whatever answers at the project's address (most likely nothing), only a send shows it.
    pressKeys('ctrl+Return')
    await browser.waitUntil(
      () => browser.execute(() => !!document.querySelector('[data-error-text], [data-response-status]')),
      { timeout: 15_000, timeoutMsg: 'Ctrl+Enter on the row sent nothing' },
    )
    await browser.$('[title="Clear filter"]').click()
    await row(browser, 'POST:users').waitForExist({ timeout: 5000 })
    await row(browser, 'POST:users').click()
    await browser.waitUntil(async () => (await selectedKeys(browser)).join() === 'POST:users', { timeout: 5000 })
  })

  test('a second launch with -s -p and the open folder rescans it in the window', async () => {
    const { browser } = app
    assert.deepEqual(await selectedKeys(browser), ['POST:users'])
    await recordProgress(browser)
    const second = spawnSync(binary, ['-s', '-p', project], { env: app.env, timeout: 10_000 })
    assert.equal(second.status, 0, second.stderr.toString())
    await browser.waitUntil(async () => (await progressSeen(browser)).length > 0, {
      timeout: 5000,
      timeoutMsg: 'the second launch started no visible rescan',
    })
    await waitForRoutes(browser)
    assert.deepEqual(await progressSeen(browser), [
      'Validating project...',
      'Saving project...',
      'Scanning routes...',
      'Saving routes...',
    ])
    assert.deepEqual(await selectedKeys(browser), ['POST:users'], 'the rescan keeps the route, which it still returns')
    assert.equal(await routeCount(browser), 'Routes: 15')
  })
})

describe('a group of more than 50 routes', () => {
  let app
  const root = dataRoot()
  const project = fixtureCopy({ extraRoutes: 51 })
  before(async () => {
    app = await launch({ root, env: { CORVANE_TEST_PICK_FOLDER: project } })
    // A second stored project to switch to and back; it has no routes and is never scanned.
    await app.browser.waitUntil(async () => {
      try {
        return query(root, "SELECT name FROM sqlite_master WHERE name = 'projects'").length === 1
      } catch {
        return false
      }
    })
    query(root, "INSERT INTO projects (name, path, base_url) VALUES ('other', '/srv/other', 'http://127.0.0.1:9')")
    await openThroughPicker(app.browser)
    // On a busy machine the picker's answer may come after the first look for a loaded project.
    await app.browser.waitUntil(async () => (await routeCount(app.browser)) === 'Routes: 66', {
      timeout: 20_000,
      timeoutMsg: 'the project with 66 routes never finished loading',
    })
  })
  after(async () => {
    await app?.close()
    rmSync(root, { recursive: true, force: true })
    rmSync(dirname(project), { recursive: true, force: true })
  })

  const bulk = async (browser) => {
    const group = (await tree(browser)).find((g) => g.prefix === 'bulk')
    const more = await browser.execute(
      () => document.querySelector('[data-prefix="bulk"] button:not([title])')?.textContent.trim() ?? null,
    )
    return { count: group.count, rows: group.rows.length, more }
  }

  test('draws 50 rows and "Show all 51 routes" until asked, then all, also past a rescan', async () => {
    const { browser } = app
    assert.equal(await routeCount(browser), 'Routes: 66')
    assert.deepEqual(await bulk(browser), { count: '(51)', rows: 50, more: 'Show all 51 routes' })
    await browser.$('[data-prefix="bulk"] button:not([title])').click()
    assert.deepEqual(await bulk(browser), { count: '(51)', rows: 51, more: null })
    assert.deepEqual(await selectedKeys(browser), [], '"Show all" selects no row')

    await recordProgress(browser)
    await browser.$('[data-rescan]').click()
    await browser.waitUntil(async () => (await progressSeen(browser)).length > 0, { timeout: 5000 })
    await waitForRoutes(browser)
    assert.deepEqual(await bulk(browser), { count: '(51)', rows: 51, more: null })
  })

  test('switching to another project and back draws 50 again', async () => {
    const { browser } = app
    const choose = async (name) => {
      await browser.$('[data-project-button]').click()
      const selector = '[data-project-entry] button:not([title="Remove project"])'
      const index = await browser.execute(
        (selector, name) => [...document.querySelectorAll(selector)].findIndex((b) => b.textContent.trim() === name),
        selector,
        name,
      )
      assert.ok(index >= 0, `no project "${name}" in the list`)
      await (await browser.$$(selector))[index].click()
    }
    await choose('other')
    await browser.waitUntil(async () => (await routeCount(browser)) === 'Routes: 0', { timeout: 5000 })
    assert.equal(await browser.$('[data-group-mode-button]').isExisting(), false, 'no grouping without routes')
    assert.equal(await browser.$('[data-route-tree]').getText(), 'No routes found')
    await choose('laravel-app')
    await browser.waitUntil(async () => (await routeCount(browser)) === 'Routes: 66', { timeout: 5000 })
    assert.deepEqual(await bulk(browser), { count: '(51)', rows: 50, more: 'Show all 51 routes' })
  })
})
