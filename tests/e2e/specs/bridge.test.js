// Every frame inside the page reaches the native message handler, but only the page's own script
// knows the secret of its load: whatever another frame posts is dropped, while the page's own
// calls keep working, also after a reload, which brings a new secret.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { callBridge, launch, recordEvents } from '../lib/app.js'

// Adds a frame to the page and answers once its document has loaded.
function addFrame(browser, id, attributes) {
  return browser.executeAsync(
    (id, attributes, done) => {
      const frame = document.createElement('iframe')
      frame.id = id
      for (const [name, value] of Object.entries(attributes)) frame.setAttribute(name, value)
      frame.addEventListener('load', () => done(), { once: true })
      document.body.append(frame)
    },
    id,
    attributes,
  )
}

// Posts straight to the message handler from inside a frame, the way a script of that frame
// would, and tells what the frame could see of its parent.
async function postFromFrame(browser, id, messages) {
  await browser.switchFrame(await browser.$(`#${id}`))
  try {
    return await browser.execute((messages) => {
      const handler = window.webkit?.messageHandlers?.corvane
      if (!handler) return { posted: false }
      for (const message of messages) handler.postMessage(JSON.stringify(message))
      let parent
      try {
        parent = typeof window.parent.__corvane
      } catch {
        parent = 'out of reach'
      }
      return { posted: true, origin: window.origin, parent }
    }, messages)
  } finally {
    await browser.switchFrame(null)
  }
}

describe('frames inside the page', () => {
  let app
  before(async () => {
    app = await launch()
    await recordEvents(app.browser)
  })
  after(async () => {
    await app?.close()
  })

  test('the page took the secret of its load off the window', async () => {
    const seen = await app.browser.execute(() => ['__corvaneSecret' in window, Object.keys(window.__corvaneHost)])
    assert.deepEqual(seen, [false, ['platform', 'automation']])
  })

  test("a sandboxed srcdoc frame with scripts cannot call through the page's bridge", async () => {
    const { browser } = app
    await addFrame(browser, 'preview', { sandbox: 'allow-scripts', srcdoc: '<p>a response</p>' })
    const marker = `frame-${Date.now()}`
    const tried = await postFromFrame(browser, 'preview', [
      { id: 1, operation: 'append_log', args: { line: `${marker} command` } },
      { id: 2, operation: 'append_log', args: { line: `${marker} guessed` }, secret: '0'.repeat(64) },
      { id: 3, operation: 'event.emit', args: { event: marker, payload: 'facility' } },
      { id: 4, operation: 'sql.execute', args: { db: 'sqlite:corvane.db', query: `CREATE TABLE "${marker}" (x)` } },
    ])
    assert.deepEqual(tried, { posted: true, origin: 'null', parent: 'out of reach' })

    // The frame's messages reached the native side before this call of the page did, and an
    // event emitted for them would have reached the page before this answer.
    assert.deepEqual(await callBridge(browser, 'append_log', { line: `${marker} page` }), { ok: true, value: null })
    const log = await callBridge(browser, 'read_logs', {})
    assert.equal(log.ok, true)
    const lines = log.value.split('\n').filter((line) => line.includes(marker))
    assert.deepEqual(lines, [`${marker} page`])
    const events = await browser.execute(() => window.__seenEvents.map((event) => event.name))
    assert.equal(events.includes(marker), false)
    const tables = await callBridge(browser, 'sql.select', {
      db: 'sqlite:corvane.db',
      query: 'SELECT name FROM sqlite_master WHERE name = $1',
      values: [marker],
    })
    assert.deepEqual(tables, { ok: true, value: [] })
  })

  test('a reload brings a new secret to the page, and its calls go on', async () => {
    const { browser } = app
    await browser.execute(() => {
      window.__beforeReload = true
    })
    await browser.refresh()
    await browser.waitUntil(
      async () =>
        await browser.execute(
          () => !window.__beforeReload && document.readyState === 'complete' && !!document.querySelector('#root > *'),
        ),
      { timeout: 10_000, timeoutMsg: 'the page never mounted again' },
    )
    assert.deepEqual(await callBridge(browser, 'app.version'), { ok: true, value: '0.11.0' })
    assert.equal(await browser.execute(() => '__corvaneSecret' in window), false)
  })
})
