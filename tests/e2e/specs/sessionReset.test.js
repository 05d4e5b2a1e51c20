// A session-cookie login does not outlive "Reset to defaults": the reset logs the session out at
// the application and the host's cookie store forgets its cookie, so that neither the next
// request nor the next run carries it.
import assert from 'node:assert/strict'
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, test } from 'node:test'
import { dataFolder, dataRoot, pressKeys } from '../lib/app.js'
import { LOGIN_FIELDS, fixtureCopy, reselectProject, row, storeSettings, toasts } from '../lib/project.js'
import { runAgainstTestApp } from '../lib/testAppRun.js'

const status = (browser) => browser.execute(() => document.querySelector('[data-response-status]')?.textContent?.trim() ?? '')

// Sends the selected route afresh and answers its status once it shows.
async function send(browser, key) {
  await row(browser, key).click()
  await browser.$('[data-send]').waitForExist({ timeout: 5000 })
  await browser.execute(() => document.querySelector('[data-response-status]')?.remove())
  await browser.$('[data-send]').click()
  await browser.waitUntil(async () => (await status(browser)) !== '', { timeout: 15_000, timeoutMsg: `${key} never showed a status` })
  return status(browser)
}

const sessionCookies = (root) => {
  const file = join(dataFolder(root), '.cookies')
  return existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter((line) => line.includes('laravel_session')) : []
}

describe('reset to defaults with a session held', () => {
  const root = dataRoot()
  const project = fixtureCopy()
  const run = runAgainstTestApp(root, project)

  test('logs out, and neither the next request nor the next run carries the session cookie', async () => {
    const { browser } = run.app
    storeSettings(root, { auth: { type: 'sanctum', sanctum_login_fields: LOGIN_FIELDS } })
    await reselectProject(browser)
    // Answered 401 first, then logged in and sent once more.
    assert.equal(await send(browser, 'GET:api/user'), '200 OK')
    assert.notDeepEqual(sessionCookies(root), [])

    pressKeys('ctrl+comma')
    await browser.$('[data-settings-page]').waitForExist({ timeout: 10_000 })
    const before = run.server.requests.length
    await browser.$('[data-settings-reset]').click()
    await browser.$('[data-testid="confirm-accept"]').click()
    await browser.waitUntil(async () => (await toasts(browser)).includes('Settings reset to defaults'), {
      timeout: 10_000,
      timeoutMsg: 'the reset never said it was done',
    })
    // The page stays until the user closes it: its close button lies over the Send button.
    assert.equal(await browser.$('[data-settings-page]').isExisting(), true, 'the reset closed the page by itself')
    await browser.$('[data-settings-close]').click()
    await browser.$('[data-send]').waitForExist({ timeout: 5000 })
    assert.deepEqual(run.server.requests.slice(before).map((r) => `${r.method} ${r.path}`), ['POST /logout'])
    await browser.waitUntil(() => sessionCookies(root).length === 0, { timeout: 5000, timeoutMsg: 'the cookie file still holds the session' })

    const carried = () => run.server.requests.at(-1).headers.cookie ?? ''
    assert.match(await send(browser, 'GET:api/user'), /^401/)
    assert.doesNotMatch(carried(), /laravel_session/)

    await run.relaunch()
    await reselectProject(run.app.browser)
    assert.match(await send(run.app.browser, 'GET:api/user'), /^401/)
    assert.doesNotMatch(carried(), /laravel_session/)
  })
})
