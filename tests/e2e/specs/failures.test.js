// The route browser after a failed scan, in the real window: a project whose Artisan fails or
// prints a cut-off route list, opened after a good one, shows its own error with its line
// breaks and none of the good project's routes; a route hidden in one project stays in another
// with the same routes; the window's title; Tab never lands on a control that cannot be seen.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { readFileSync, rmSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { dataRoot, launch, visibleWindows } from '../lib/app.js'
import { fixtureCopy, openThroughPicker, routeCount, routeMenu, shownKeys, waitForRoutes } from '../lib/project.js'

// A fixture copy whose route list fails in one of two ways.
function brokenCopy(kind) {
  const folder = fixtureCopy()
  const artisan = join(folder, 'artisan')
  const source = readFileSync(artisan, 'utf8')
  const marker = "$mode = getenv('CORVANE_FIXTURE_ROUTE_LIST');"
  assert.ok(source.includes(marker), 'the fixture artisan no longer reads its route-list mode')
  const replacement =
    kind === 'exit'
      ? `fwrite(STDERR, "first line\\nsecond line\\n"); exit(1);`
      : `echo substr(json_encode(routes($base)), 0, 300), "\\n"; exit(0);`
  writeFileSync(artisan, source.replace(marker, `${replacement}\n        ${marker}`))
  return folder
}

const errorBox = (browser) =>
  browser.execute(() => {
    const box = document.querySelector('[data-sidebar-error]')
    return box ? { text: box.textContent, whiteSpace: getComputedStyle(box).whiteSpace, height: box.offsetHeight } : null
  })

// The one project stored by the first run, chosen from the project list.
async function chooseStored(browser) {
  await browser.$('[data-project-button]').click()
  await browser.waitUntil(async () => (await browser.$$('[data-project-entry]')).length === 1, {
    timeout: 10_000,
    timeoutMsg: 'the stored project is not listed',
  })
  await browser.$('[data-project-entry] button').click()
  await waitForRoutes(browser)
}

for (const kind of ['exit', 'cut-off']) {
  describe(`a failed scan (${kind}) after a good project`, () => {
    const root = dataRoot()
    const good = fixtureCopy()
    const broken = brokenCopy(kind)
    let app
    before(async () => {
      const first = await launch({ root, env: { CORVANE_TEST_PICK_FOLDER: good } })
      await openThroughPicker(first.browser)
      await first.close()
      app = await launch({ root, env: { CORVANE_TEST_PICK_FOLDER: broken } })
    })
    after(async () => {
      await app?.close()
      rmSync(root, { recursive: true, force: true })
      for (const folder of [good, broken]) rmSync(dirname(folder), { recursive: true, force: true })
    })

    test('the broken project shows its error and none of the good one\'s routes', async () => {
      const { browser } = app
      await chooseStored(browser)
      assert.match(await routeCount(browser), /Routes: 15/i)
      await browser.$('[data-project-button]').click()
      await browser.$('[data-open-project]').click()
      await browser.waitUntil(async () => (await errorBox(browser)) !== null, { timeout: 20_000, timeoutMsg: 'no error shown' })
      assert.deepEqual(await shownKeys(browser), [])
      const routesShown = await browser.execute(() => document.querySelectorAll('[data-route-row]').length)
      assert.equal(routesShown, 0)
      const box = await errorBox(browser)
      assert.equal(box.whiteSpace, 'pre-wrap')
      if (kind === 'exit') {
        assert.match(box.text, /first line\nsecond line/)
        assert.match(box.text, /\n\n/)
      }
    })
  })
}

describe('the window and the keyboard', () => {
  const root = dataRoot()
  const project = fixtureCopy()
  let app
  before(async () => {
    app = await launch({ root, env: { CORVANE_TEST_PICK_FOLDER: project } })
    await openThroughPicker(app.browser)
  })
  after(async () => {
    await app?.close()
    rmSync(root, { recursive: true, force: true })
    rmSync(dirname(project), { recursive: true, force: true })
  })

  test('the window is titled with the product name', () => {
    const [window] = visibleWindows()
    assert.ok(window, 'no visible window')
    assert.equal(execFileSync('xdotool', ['getwindowname', window]).toString().trim(), 'Corvane')
  })

  test('Tab never reaches a control that cannot be seen, and each focused control shows a ring', async () => {
    const { browser } = app
    await browser.execute(() => document.activeElement?.blur())
    const seen = []
    for (let step = 0; step < 40; step++) {
      await browser.keys('Tab')
      const focus = await browser.execute(() => {
        const element = document.activeElement
        if (!element || element === document.body) return null
        let opacity = 1
        for (let node = element; node instanceof Element; node = node.parentElement) {
          opacity *= Number(getComputedStyle(node).opacity)
        }
        const style = getComputedStyle(element)
        const box = element.getBoundingClientRect()
        return {
          label: element.getAttribute('title') || element.textContent.trim().slice(0, 30) || element.tagName,
          opacity,
          sized: box.width > 0 && box.height > 0,
          ring: style.outlineStyle !== 'none' || element.tagName === 'INPUT',
        }
      })
      if (!focus) continue
      seen.push(focus.label)
      assert.ok(focus.opacity > 0 && focus.sized, `Tab reached an invisible control: ${focus.label}`)
      assert.ok(focus.ring, `no focus ring on ${focus.label}`)
    }
    assert.ok(seen.includes('Open in IDE'), `Tab never reached a row's buttons: ${seen.join(', ')}`)
  })
})

describe('hiding a route for the session', () => {
  const root = dataRoot()
  const first = fixtureCopy()
  const second = fixtureCopy()
  let app
  before(async () => {
    const earlier = await launch({ root, env: { CORVANE_TEST_PICK_FOLDER: first } })
    await openThroughPicker(earlier.browser)
    await earlier.close()
    app = await launch({ root, env: { CORVANE_TEST_PICK_FOLDER: second } })
  })
  after(async () => {
    await app?.close()
    rmSync(root, { recursive: true, force: true })
    for (const folder of [first, second]) rmSync(dirname(folder), { recursive: true, force: true })
  })

  test('hides it in its own project only', async () => {
    const { browser } = app
    await chooseStored(browser)
    await routeMenu(browser, 'GET:/', 'Hide for this session')
    await browser.waitUntil(async () => !(await shownKeys(browser)).includes('GET:/'), { timeout: 5000 })
    await openThroughPicker(browser)
    assert.ok((await shownKeys(browser)).includes('GET:/'), 'the other project lost the route')
  })
})
