// The controls as the real engine lays them out and styles them: a choice list has the size and
// colours of the text fields beside it, every checkbox marks its choice in the primary colour,
// an unchecked box is dark, number spinners and the rest follow the dark theme, and the file field's button is drawn in
// the theme's colours; the route tree is worked with real keys and shows where the focus is.
import assert from 'node:assert/strict'
import { rmSync } from 'node:fs'
import { dirname } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { callBridge, launch, pressKeys } from '../lib/app.js'
import { fixtureCopy, openThroughPicker, row } from '../lib/project.js'

const PRIMARY_500 = 'rgb(255, 50, 46)'
const SURFACE_800 = 'rgb(39, 39, 42)'
const WHITE = 'rgb(255, 255, 255)'

// Waits in the page, not on element handles: the field rows of the route shown before are
// replaced meanwhile, and a handle to one of them goes stale.
async function pick(browser, key) {
  await row(browser, key).click()
  await browser.waitUntil(
    () =>
      browser.execute(
        (key) =>
          document.querySelector(`[data-route-row][data-route-key="${key}"]`)?.getAttribute('aria-selected') === 'true' &&
          (document.querySelector('[data-display-url]')?.textContent ?? '').endsWith(`/${key.slice(key.indexOf(':') + 1)}`) &&
          document.querySelector('[data-field-row]') !== null,
        key,
      ),
    { timeout: 5000, timeoutMsg: `${key} never showed its fields` },
  )
}

// What the engine made of one control, by selector.
const drawn = (browser, selector) =>
  browser.execute((selector) => {
    const element = document.querySelector(selector)
    if (!element) return null
    const style = getComputedStyle(element)
    return {
      height: element.getBoundingClientRect().height,
      appearance: style.appearance,
      scheme: style.colorScheme,
      accent: style.accentColor,
      background: style.backgroundColor,
      color: style.color,
    }
  }, selector)

const checkboxAccents = (browser) =>
  browser.execute(() => [...document.querySelectorAll('input[type="checkbox"]')].map((box) => getComputedStyle(box).accentColor))

// The element holding the focus, and whether the engine draws the focus ring on it inside its
// box (a ring outside it would be cut off by the scrolling tree).
const focused = (browser) =>
  browser.execute(() => {
    const element = document.activeElement
    const style = getComputedStyle(element)
    return {
      key: element.dataset.routeKey ?? (element.hasAttribute('data-group-header') ? `[${element.closest('[data-route-group]').dataset.prefix}]` : element.tagName),
      ring: element.matches(':focus-visible') && style.outlineStyle === 'solid' ? style.outlineColor : null,
      inside: parseFloat(style.outlineOffset) < 0,
    }
  })

describe('controls in the dark theme and from the keyboard', () => {
  let app
  const project = fixtureCopy()

  before(async () => {
    app = await launch({ env: { CORVANE_TEST_PICK_FOLDER: project } })
    await openThroughPicker(app.browser)
  })
  after(async () => {
    await app?.close()
    rmSync(dirname(project), { recursive: true, force: true })
  })

  test('the boolean choice list is drawn like the text field above it, light on dark', async () => {
    const { browser } = app
    await pick(browser, 'POST:posts')
    const choice = await drawn(browser, '[data-field-row][data-name="published"] select')
    const text = await drawn(browser, '[data-field-row][data-name="title"] input')
    assert.ok(choice && text, 'the fields of POST posts are not drawn')
    assert.equal(choice.appearance, 'none')
    assert.equal(choice.height, text.height)
    assert.deepEqual([choice.background, choice.color], [SURFACE_800, WHITE])
    assert.deepEqual([choice.background, choice.color], [text.background, text.color])
  })

  test('the page is dark to the engine, so spinners and lists are drawn dark', async () => {
    const { browser } = app
    await pick(browser, 'POST:posts')
    assert.equal(await browser.execute(() => getComputedStyle(document.documentElement).colorScheme), 'dark')
    const number = await drawn(browser, '[data-field-row][data-name="tags.*"] input')
    assert.equal(number?.scheme, 'dark')
  })

  test("the file field's button takes the theme's colours", async () => {
    const { browser } = app
    await pick(browser, 'POST:users')
    assert.equal(await browser.execute(() => !!document.querySelector('input[type="file"][data-field-file]')), true)
    // The engine keeps only the rules it understands; the button's look stands in one of them.
    const button = await browser.execute(() => {
      const rules = (list) => [...list].flatMap((rule) => [rule, ...(rule.cssRules ? rules(rule.cssRules) : [])])
      const rule = [...document.styleSheets]
        .flatMap((sheet) => rules(sheet.cssRules))
        .find((one) => one.selectorText === 'input[type="file"]::file-selector-button')
      if (!rule) return null
      const probe = document.createElement('div')
      probe.style.backgroundColor = rule.style.backgroundColor
      probe.style.color = rule.style.color
      document.body.append(probe)
      const style = getComputedStyle(probe)
      const seen = { appearance: rule.style.appearance, background: style.backgroundColor, color: style.color }
      probe.remove()
      return seen
    })
    assert.deepEqual(button, { appearance: 'none', background: SURFACE_800, color: WHITE })
  })

  test('every checkbox marks its choice in the primary colour, in the panels and the dialogs', async () => {
    const { browser } = app
    await pick(browser, 'POST:posts')
    const panel = await checkboxAccents(browser)

    pressKeys('ctrl+comma')
    await browser.$('[data-settings-page]').waitForExist({ timeout: 10_000, timeoutMsg: 'the settings page never opened' })
    await browser.$('[data-settings-tab-button="live-request"]').click()
    await browser.$('[data-env-add]').click()
    await browser.$('[data-env-confirm]').waitForExist({ timeout: 5000 })
    const settings = await checkboxAccents(browser)
    pressKeys('ctrl+w')
    await browser.$('[data-settings-page]').waitForExist({ reverse: true, timeout: 10_000 })

    assert.equal((await callBridge(browser, 'event.emit', { event: 'menu-bug-report', payload: null })).ok, true)
    await browser.$('[data-testid="issue-report-logs"]').waitForExist({ timeout: 10_000 })
    const dialog = await checkboxAccents(browser)
    await browser.$('[data-testid="issue-report-cancel"]').click()

    for (const [where, accents] of Object.entries({ panel, settings, dialog })) {
      assert.ok(accents.length > 0, `no checkbox in the ${where}`)
      assert.deepEqual(new Set(accents), new Set([PRIMARY_500]), `a checkbox in the ${where} is another colour`)
    }
  })

  test('an unchecked checkbox is drawn dark, a checked one filled with the primary colour', async () => {
    const { browser } = app
    await pick(browser, 'POST:posts')
    await browser.$('[data-tab="headers"]').click()
    await browser.$('[data-header-enabled]').waitForExist({ timeout: 5000 })
    // The engine's own box is white when unchecked, whatever the colour scheme: the page draws it.
    const box = (checked) =>
      browser.execute((checked) => {
        const probe = document.querySelector('[data-header-enabled]').cloneNode()
        probe.checked = checked
        document.body.append(probe)
        const style = getComputedStyle(probe)
        const seen = { appearance: style.appearance, background: style.backgroundColor, width: probe.getBoundingClientRect().width }
        probe.remove()
        return seen
      }, checked)
    const unchecked = await box(false)
    const checked = await box(true)
    assert.deepEqual([unchecked.appearance, unchecked.background], ['none', SURFACE_800])
    assert.deepEqual([checked.appearance, checked.background], ['none', PRIMARY_500])
    assert.ok(unchecked.width > 0, 'the box is not drawn')
    await browser.$('[data-tab="attributes"]').click()
  })

  test('Tab reaches the route tree, Down walks it with the focus ring shown, Enter opens the route', async () => {
    const { browser } = app
    const filter = browser.$('input[data-route-filter]')
    await filter.click()
    // The tree's one Tab stop is the selected route's row (an earlier test chose one), and Down
    // leads to the row drawn under it.
    const [stop, next] = await browser.execute(() => {
      const rows = [...document.querySelectorAll('[data-tree-row]')]
      const at = rows.findIndex((row) => row.getAttribute('aria-selected') === 'true')
      return [rows[at], rows[at + 1]].map((row) => row.dataset.routeKey)
    })
    pressKeys('Tab')
    assert.deepEqual(await focused(browser), { key: stop, ring: PRIMARY_500, inside: true })
    pressKeys('Down')
    assert.deepEqual(await focused(browser), { key: next, ring: PRIMARY_500, inside: true })

    await filter.click()
    await filter.setValue('comments')
    pressKeys('Down')
    await browser.waitUntil(async () => (await focused(browser)).key === 'GET:posts/{post}/comments/{comment?}', {
      timeout: 5000,
      timeoutMsg: 'Down from the filter did not reach the route it leaves',
    })
    pressKeys('Return')
    await browser.waitUntil(
      async () => (await browser.execute(() => document.querySelector('[data-display-url]')?.textContent ?? '')).includes('/comments'),
      { timeout: 5000, timeoutMsg: 'Enter did not open the focused route' },
    )
  })
})
