// The fixture Laravel project in a temporary folder, and what the sidebar shows of it, read off
// the real page.
import { execFileSync } from 'node:child_process'
import http from 'node:http'
import { cpSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { dataFolder, pressKeys, visibleWindows } from './app.js'
import { CREDENTIALS } from '../../fixtures/servers/test-app.js'

const here = dirname(fileURLToPath(import.meta.url))
export const fixture = resolve(here, '../../fixtures/laravel-app')

// The fixture's 15 scanned routes, by route key, in the database's order (URI, then method,
// in byte order).
export const fixtureRouteKeys = [
  'GET:/',
  'POST:api/tokens',
  'GET:api/user',
  'POST:api/user/two-factor-authentication',
  'POST:contact',
  'GET:dashboard',
  'POST:newsletter',
  'POST:posts',
  'PUT:posts/{post}',
  'GET:posts/{post}/comments/{comment?}',
  'GET:users',
  'POST:users',
  'GET:users/{user}',
  'PATCH:users/{user}',
  'PUT:users/{user}',
]

// A copy of the fixture; with `extraRoutes`, its route list also holds that many GET routes
// "bulk/item-NNN" on an existing controller method.
export function fixtureCopy({ extraRoutes = 0 } = {}) {
  const folder = join(mkdtempSync(join(tmpdir(), 'corvane-project-')), 'laravel-app')
  cpSync(fixture, folder, { recursive: true })
  if (extraRoutes > 0) {
    const artisan = join(folder, 'artisan')
    const source = readFileSync(artisan, 'utf8')
    const declaration = 'function routes(string $base): array'
    if (!source.includes(declaration)) throw new Error('the fixture artisan no longer declares routes()')
    const generated = `
function routes(string $base): array
{
    $routes = fixture_routes($base);
    for ($i = 1; $i <= ${extraRoutes}; $i++) {
        $uri = sprintf('bulk/item-%03d', $i);
        $routes[] = route('GET|HEAD', $uri, null, 'App\\Http\\Controllers\\UserController@index', ['web']);
    }
    return $routes;
}

function hang(): void`
    writeFileSync(
      artisan,
      source.replace(declaration, 'function fixture_routes(string $base): array').replace('function hang(): void', generated),
    )
  }
  return folder
}

// One SQL query against the program's database, answered as rows of text columns.
export function query(root, sql) {
  // The program may hold a write lock for a moment (a scan's routes go in one transaction).
  const out = execFileSync('sqlite3', ['-json', '-cmd', '.timeout 10000', join(dataFolder(root), 'corvane.db'), sql]).toString().trim()
  return out ? JSON.parse(out) : []
}

// Every text the progress area shows from now on, in order, with whether the bar was there.
export async function recordProgress(browser) {
  await browser.execute(() => {
    window.__progress = []
    const seen = () => {
      const area = document.querySelector('[data-scan-progress]')
      const text = area?.querySelector('p')?.textContent?.trim()
      const last = window.__progress[window.__progress.length - 1]
      if (text && last?.text !== text) {
        window.__progress.push({ text, bar: !!area.querySelector('.animate-pulse') })
      }
    }
    window.__progressObserver?.disconnect()
    window.__progressObserver = new MutationObserver(seen)
    window.__progressObserver.observe(document.body, { subtree: true, childList: true, characterData: true })
  })
}

export async function progressSeen(browser) {
  return browser.execute(() => window.__progress.map((entry) => entry.text))
}

// Waits until the sidebar shows a loaded project (its route count) and no progress.
export async function waitForRoutes(browser, timeout = 20_000) {
  await browser.waitUntil(
    async () =>
      browser.execute(
        () => !!document.querySelector('[data-route-count]') && !document.querySelector('[data-scan-progress]'),
      ),
    { timeout, timeoutMsg: 'the project never finished loading' },
  )
}

// Opens a folder through the project drop-down; the folder picker answers the test's folder.
export async function openThroughPicker(browser) {
  await recordProgress(browser)
  await browser.$('[data-project-button]').click()
  await browser.$('[data-open-project]').click()
  await waitForRoutes(browser)
}

export async function routeCount(browser) {
  return browser.execute(() => document.querySelector('[data-route-count]')?.textContent?.trim() ?? null)
}

// The tree as shown: each group's name, its count text and the keys of its drawn rows.
export async function tree(browser) {
  return browser.execute(() =>
    [...document.querySelectorAll('[data-route-group]')].map((group) => {
      const header = group.querySelector('[data-group-header]')
      const spans = header.querySelectorAll(':scope > span')
      return {
        prefix: spans[1].textContent.trim(),
        count: spans[2].textContent.trim(),
        rows: [...group.querySelectorAll('[data-route-row]')].map((row) => row.dataset.routeKey),
      }
    }),
  )
}

export async function shownKeys(browser) {
  return (await tree(browser)).flatMap((group) => group.rows)
}

export function row(browser, key) {
  return browser.$(`[data-route-row][data-route-key="${key}"]`)
}

// A real right click through the X server: the driver's own right button ends in a primary
// button release, which the page takes for a click that closes the menu at once.
export async function rightClick(browser, selector) {
  const [window] = visibleWindows()
  if (!window) throw new Error('no visible window to click into')
  const { height } = await browser.getWindowRect()
  const at = await browser.execute((selector) => {
    const rect = document.querySelector(selector).getBoundingClientRect()
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2, page: innerHeight }
  }, selector)
  // The menu bar sits above the page inside the window.
  const x = Math.round(at.x)
  const y = Math.round(at.y + height - at.page)
  execFileSync('xdotool', ['mousemove', '--window', window, String(x), String(y), 'click', '3'])
}

// Right-clicks a row and chooses one entry of its menu by its text.
export async function routeMenu(browser, key, entry) {
  await rightClick(browser, `[data-route-row][data-route-key="${key}"]`)
  const menu = browser.$('[data-route-menu]')
  await menu.waitForExist({ timeout: 5000 })
  const buttons = await menu.$$('button')
  const labels = []
  for (const button of buttons) {
    const label = (await button.getText()).trim()
    labels.push(label)
    if (label === entry) {
      await button.click()
      return labels
    }
  }
  throw new Error(`the route menu has no "${entry}" (it has ${labels.join(', ')})`)
}

export async function toasts(browser) {
  return browser.execute(() => [...document.querySelectorAll('[role="status"]')].map((t) => t.textContent.trim()))
}

// The test application's login form, as the project's settings name its fields.
export const LOGIN_FIELDS = [
  { key: 'email', value: CREDENTIALS.email, is_secret: false },
  { key: 'password', value: CREDENTIALS.password, is_secret: true },
]

// The settings document written straight into the database; choosing the project again in the
// drop-down reads it anew. It is written once every call the page has in flight has ended: a save
// the page started (closing Settings, a switch of environment) would otherwise land after this
// write and put its own settings back.
export async function storeSettings(browser, root, settings) {
  await browser.waitUntil(() => browser.execute(() => window.__corvane.callsInFlight() === 0), {
    timeout: 15_000,
    timeoutMsg: 'a call of the page never ended, so its settings could still be written over these',
  })
  const text = JSON.stringify(settings).replaceAll("'", "''")
  execFileSync('sqlite3', [join(dataFolder(root), 'corvane.db'), `UPDATE projects SET settings = '${text}'`])
}

export async function reselectProject(browser) {
  await browser.$('[data-project-button]').click()
  const entry = browser.$('[data-project-entry]')
  await entry.waitForExist({ timeout: 10_000 })
  await entry.click()
  await waitForRoutes(browser)
}

// The fixture project's .env points at a test server of the test's own.
export function pointAtPort(project, port) {
  const env = join(project, '.env')
  writeFileSync(env, readFileSync(env, 'utf8').replace(/^APP_PORT=.*$/m, `APP_PORT=${port}`))
}

// "Reset to defaults" on the settings page, confirmed; the page stays open.
export async function resetToDefaults(browser) {
  pressKeys('ctrl+comma')
  await browser.$('[data-settings-page]').waitForExist({ timeout: 10_000 })
  await browser.$('[data-settings-reset]').click()
  await browser.$('[data-testid="confirm-accept"]').click()
  await browser.waitUntil(async () => (await toasts(browser)).includes('Settings reset to defaults'), {
    timeout: 10_000,
    timeoutMsg: 'the reset never said it was done',
  })
}

// The status a GET answers with the given Cookie header: whether a session still holds.
export function statusWithCookie(url, cookie) {
  return new Promise((done, fail) => {
    http.get(url, { headers: { cookie, accept: 'application/json' } }, (res) => {
      res.resume()
      done(res.statusCode)
    }).once('error', fail)
  })
}
