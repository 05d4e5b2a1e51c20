// The main road in the real window: open the fixture Laravel project through the folder
// picker, watch it scan, and browse its routes: grouping, filter, favourites, hiding and
// excluding, the quick view.
import assert from 'node:assert/strict'
import { rmSync } from 'node:fs'
import { dirname } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { dataRoot, launch } from '../lib/app.js'
import { fixtureCopy, fixtureRouteKeys, openThroughPicker, progressSeen, query, routeCount, shownKeys } from '../lib/project.js'

const screenshot = process.env.CORVANE_E2E_SCREENSHOT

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
})
