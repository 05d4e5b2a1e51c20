// The response view in the real window: real sends from the request panel to a local
// application, each kind of answer shown, searched, filtered and copied.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { rmSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { dataRoot, launch, pressKeys } from '../lib/app.js'
import { fixtureCopy, openThroughPicker, pointAtPort, row } from '../lib/project.js'
import { HEAVY_HTML, HUGE_TEXT, INVALID_UTF8, LATIN1, LONG_TEXT, PNG, ZIP, longJson, startConnectionProbe, startResponseServer } from '../../fixtures/servers/responses.js'

const ROUTE = 'GET:users/{user}'

const readClipboard = () => execFileSync('xclip', ['-selection', 'clipboard', '-o']).toString()

const text = (browser, selector) => browser.execute((selector) => document.querySelector(selector)?.textContent ?? null, selector)

const editorText = (browser) =>
  browser.execute(() => {
    const lines = document.querySelectorAll('[data-json-viewer] .cm-content .cm-line')
    return lines.length > 0 ? [...lines].map((line) => line.textContent).join('\n') : null
  })

// The drawn lines of the text view, one text.
const textViewText = (browser) =>
  browser.execute(() => {
    const lines = document.querySelectorAll('[data-text-content] .cm-line')
    return lines.length > 0 ? [...lines].map((line) => line.textContent).join('\n') : null
  })

async function waitFor(browser, check, message, timeout = 10_000) {
  await browser.waitUntil(check, { timeout, timeoutMsg: message })
}

describe('answers in the response view', () => {
  let app
  let server
  let probe
  const root = dataRoot()
  let project

  // Sends the route with the answer's name as its path parameter and waits for the answer.
  async function send(kind) {
    const { browser } = app
    const input = browser.$('[data-parameter-row][data-name="user"] [data-parameter-input]')
    await input.setValue(kind)
    await waitFor(browser, async () => (await text(browser, '[data-display-url]'))?.endsWith(`/users/${kind}`), 'the URL never took the parameter')
    const before = server.requests.length
    await browser.$('[data-send]').click()
    await waitFor(
      browser,
      async () =>
        server.requests.length > before &&
        (await browser.execute(() => !!document.querySelector('[data-response-status], [data-response-error]'))),
      `no answer for ${kind} was shown`,
    )
  }

  async function filter(expression) {
    const { browser } = app
    if (!(await browser.$('[data-filter-input]').isExisting())) await browser.$('[data-response-filter]').click()
    await browser.$('[data-filter-input]').setValue(expression)
  }

  before(async () => {
    probe = await startConnectionProbe()
    server = await startResponseServer({ probe: probe.origin })
    project = fixtureCopy()
    pointAtPort(project, server.port)
    app = await launch({ root, env: { CORVANE_TEST_PICK_FOLDER: project } })
    await openThroughPicker(app.browser)
    await row(app.browser, ROUTE).click()
    await app.browser.$('[data-parameter-input]').waitForExist({ timeout: 5000 })
  })

  after(async () => {
    await app?.close()
    await server?.close()
    await probe?.close()
    rmSync(root, { recursive: true, force: true })
    if (project) rmSync(dirname(project), { recursive: true, force: true })
  })

  test('JSON: the viewer shows numbers as sent, copies them so, takes the focus with Tab and filters with JSONPath', async () => {
    const { browser } = app
    await send('json')
    assert.equal(await text(browser, '[data-response-status]'), '200 OK')
    assert.equal(await browser.$('[data-response-status]').getAttribute('data-tone'), 'success')
    assert.equal(await text(browser, '[data-response-type]'), 'JSON')
    await waitFor(browser, async () => (await editorText(browser)) !== null, 'the JSON viewer never came up')
    const pretty = await editorText(browser)
    assert.match(pretty, /"id": 12345678901234567890,\n {6}"score": 1\.0,/)
    await browser.$('[data-response-copy]').click()
    await waitFor(browser, async () => readClipboard() === pretty, 'the copy is not the pretty body')

    await browser.$('[data-response-tab="headers"]').click()
    await browser.$('[data-response-tab="body"]').click()
    await browser.$('[data-json-viewer-content]').waitForExist({ timeout: 5000 })
    const focused = async () => browser.execute(() => document.activeElement?.hasAttribute('data-json-viewer-content') ?? false)
    for (let presses = 0; presses < 40 && !(await focused()); presses++) pressKeys('Tab')
    assert.ok(await focused(), 'Tab never reached the JSON viewer')
    pressKeys('ctrl+f')
    await waitFor(browser, () => browser.$('.cm-search').isExisting(), 'the viewer search did not open')
    assert.equal(await browser.$('[data-response-search]').getAttribute('data-active'), 'true')
    pressKeys('Escape')

    await filter('$.users[0].id')
    await waitFor(browser, async () => (await editorText(browser)) === '12345678901234567890', 'the JSONPath result never showed')
    await filter('$..score')
    await waitFor(browser, async () => (await editorText(browser)) === '[\n  1.0,\n  2.50\n]', 'the list of matches never showed')
    await filter('$[?(@.id ==)]')
    await waitFor(browser, () => browser.$('[data-filter-error]').isExisting(), 'no filter error')
    assert.equal(await editorText(browser), '[\n  1.0,\n  2.50\n]')
    await browser.$('[data-response-copy]').click()
    await waitFor(browser, async () => readClipboard() === pretty, 'the copy is not the whole pretty body')
  })

  test('JSON: a closing bracket that fills the layout buffer is shown, copied and filtered', async () => {
    const { browser } = app
    await send('brackets')
    const pretty = '[\n  {\n    "k": [\n      {\n        "k": 1.0\n      }\n    ]\n  }\n]'
    await waitFor(browser, async () => (await editorText(browser)) === pretty, 'the nested answer never showed whole')
    await browser.$('[data-response-copy]').click()
    await waitFor(browser, () => readClipboard() === pretty, 'the copy is not the pretty body')
    await filter('$[0].k[0].k')
    await waitFor(browser, async () => (await editorText(browser)) === '1.0', 'the filter never read the pretty body')
    await browser.$('[data-response-filter]').click()
  })

  // A frame of the test's own, with a hint left in: it shows that hints reach out in this web
  // view, and once it has connected, the preview's hints, parsed before it, have had their turn.
  async function hintsHadTheirTurn(browser) {
    const control = await startConnectionProbe()
    try {
      await browser.execute((origin) => {
        const frame = document.createElement('iframe')
        frame.id = 'hint-control'
        frame.setAttribute('sandbox', '')
        frame.srcdoc = `<link rel="preconnect" href="${origin}">`
        document.body.append(frame)
      }, control.origin)
      await waitFor(browser, () => control.connections() > 0, 'a resource hint of a frame never connected')
    } finally {
      await browser.execute(() => document.getElementById('hint-control')?.remove())
      await control.close()
    }
  }

  test('HTML: the preview runs no script and reaches no server; raw mode filters with XPath and searches', async () => {
    const { browser } = app
    await browser.execute(() => {
      window.__previewLoads = 0
      document.addEventListener('load', (event) => event.target.matches?.('[data-html-preview]') && window.__previewLoads++, true)
    })
    await send('html')
    const sent = server.requests.length
    await waitFor(browser, () => browser.execute(() => window.__previewLoads > 0), 'the preview never loaded')
    const frame = browser.$('[data-html-preview]')
    assert.equal(await frame.getAttribute('sandbox'), '')
    await hintsHadTheirTurn(browser)
    assert.equal(probe.connections(), 0, 'the preview connected to a server')
    assert.deepEqual(server.requests.slice(sent - 1).map((request) => request.url), ['/users/html'])

    await browser.$('[data-html-mode="raw"]').click()
    await filter('//li/text()')
    await waitFor(browser, async () => (await textViewText(browser)) === 'one\ntwo\nthree', 'the XPath result never showed')
    await filter('count(//li)')
    await waitFor(browser, async () => (await textViewText(browser)) === '3', 'the count never showed')
    await browser.$('[data-response-filter]').click()
    await browser.$('[data-response-search]').click()
    await browser.$('[data-text-search-input]').setValue('<li>')
    await waitFor(browser, async () => (await text(browser, '[data-text-search-counter]')) === '1 of 3', 'the search never counted')
    assert.equal(probe.connections(), 0, 'the preview connected to a server')
    assert.deepEqual(server.requests.slice(sent - 1).map((request) => request.url), ['/users/html'])

    // Hints in the documents of nested frames, escaped where the body's text shows no "<link".
    const previewLoads = () => browser.execute(() => window.__previewLoads)
    const shown = await previewLoads()
    await browser.$('[data-html-mode="preview"]').click()
    await waitFor(browser, async () => (await previewLoads()) > shown, 'the preview never came back')
    const loads = await previewLoads()
    await send('nested')
    await waitFor(browser, async () => (await previewLoads()) > loads, 'the nested preview never loaded')
    await hintsHadTheirTurn(browser)
    assert.equal(probe.connections(), 0, 'a nested frame of the preview connected to a server')

    // Declarative shadow roots, open and closed, whose content the frame's parser attaches.
    const nestedLoads = await previewLoads()
    await send('shadow')
    await waitFor(browser, async () => (await previewLoads()) > nestedLoads, 'the shadow-root preview never loaded')
    await hintsHadTheirTurn(browser)
    assert.equal(probe.connections(), 0, 'a shadow root of the preview connected to a server')
  })

  // An answer the preview cannot show, or whose cleaning once failed, still shows its status,
  // tabs and text.
  test('HTML: a hostile preview leaves the rest of the response in place', async () => {
    const { browser } = app
    await send('templates')
    await waitFor(browser, async () => (await text(browser, '[data-response-status]')) === '201 Created', 'the status never showed')
    await browser.$('[data-html-mode="preview"]').click()
    await browser.$('[data-html-preview]').waitForExist({ timeout: 10_000 })
    assert.match(await browser.$('[data-html-preview]').getAttribute('srcdoc'), /After the templates/)
    assert.equal(await browser.$('[data-response-tabs]').isExisting(), true)

    await send('heavyhtml')
    await waitFor(
      browser,
      async () => (await text(browser, '[data-preview-note]')) === 'This response has an element of more than 5,000 attributes and is shown as raw text.',
      'the heavy body was previewed',
    )
    assert.equal(await browser.$('[data-html-preview]').isExisting(), false)
    assert.equal(await text(browser, '[data-response-status]'), '200 OK')
    await waitFor(browser, async () => (await textViewText(browser))?.startsWith(HEAVY_HTML.slice(0, 60)), 'the raw text never showed')
    await browser.$('[data-html-mode="raw"]').click()
    await filter('count(//p)')
    await waitFor(
      browser,
      async () => (await text(browser, '[data-filter-error]')) === 'XPath is not applied to HTML with an element of more than 5,000 attributes.',
      'the heavy body was filtered',
    )
    await browser.$('[data-response-filter]').click()
  })

  test('RSS: filtered as XML, its links keep their text', async () => {
    const { browser } = app
    await send('rss')
    assert.equal(await text(browser, '[data-response-type]'), 'XML')
    await filter('//item/link/text()')
    await waitFor(
      browser,
      async () => (await textViewText(browser)) === 'http://127.0.0.1/1\nhttp://127.0.0.1/2',
      'the feed links never showed',
    )
  })

  test('plain text: the search marks the shown text and never builds markup from the body', async () => {
    const { browser } = app
    await send('text')
    assert.equal(await text(browser, '[data-response-type]'), 'Text')
    await browser.$('[data-response-search]').click()
    await browser.$('[data-text-search-input]').setValue('a')
    await waitFor(browser, async () => (await text(browser, '[data-text-search-counter]')) === '1 of 3', 'the search never counted')
    const shown = await browser.execute(() => {
      const content = document.querySelector('[data-text-content]')
      const text = [...content.querySelectorAll('.cm-line')].map((line) => line.textContent).join('\n')
      return { text, marks: content.querySelectorAll('mark').length, anchors: content.querySelectorAll('a').length }
    })
    assert.deepEqual(shown, { text: 'A a <a> & "quoted"\nsecond line', marks: 3, anchors: 0 })
  })

  // Text in its declared charset shows as that charset reads, its size the bytes received;
  // bytes its charset cannot decode show as U+FFFD, with a note of how many; an image shows as
  // its type and size, and so does an archive whatever its bytes. UTF-8 crosses the bridge as the
  // host's text (ill-formed UTF-8 as its bytes), other charsets as bytes. The page's decoder
  // shows a sequence cut short as one U+FFFD; its bytes are counted each.
  const INVALID_SHOWN = 'ok \uFFFD \uFFFD \uFFFD\uFFFD\uFFFD\nnext'
  for (const [kind, bytes, shown, crossing] of [
    ['latin1', LATIN1, { text: 'café crème', size: `${LATIN1.length} B` }, 'bytes'],
    [
      'invalid',
      INVALID_UTF8,
      { text: INVALID_SHOWN, size: `${INVALID_UTF8.length} B`, undecodable: '6 bytes could not be decoded and show as \uFFFD.' },
      'bytes of the UTF-8 reading',
    ],
    ['png', PNG, { note: `This response is not text (image/png, ${PNG.length} B) and is not shown.` }, 'bytes'],
    ['zip', ZIP, { note: `This response is not text (application/zip, ${ZIP.length} B) and is not shown.` }, 'bytes'],
  ]) {
    test(`${kind}: ${shown.text ? 'the text shows in its declared charset' : 'shows as its type and size'}, carried as ${crossing}`, async () => {
      const { browser } = app
      await browser.execute(() => {
        const hooks = window.__corvane
        const settle = hooks.settle
        window.__settled = []
        hooks.settle = (id, ok, value) => {
          window.__settled.push(value)
          settle(id, ok, value)
        }
      })
      await send(kind)
      if (shown.text) {
        await waitFor(browser, async () => (await textViewText(browser)) === shown.text, `the ${kind} body never showed as decoded`)
        assert.equal(await text(browser, '[data-response-size]'), shown.size)
        assert.equal(await text(browser, '[data-undecodable-note]'), shown.undecodable ?? null)
        assert.equal(await browser.$('[data-binary-note]').isExisting(), false)
        if (shown.undecodable) {
          // Its good text can be searched.
          await browser.$('[data-response-search]').click()
          await browser.$('[data-text-search-input]').setValue('next')
          await waitFor(browser, async () => (await text(browser, '[data-text-search-counter]')) === '1 of 1', 'the decoded text was not searched')
          await browser.$('[data-response-search]').click()
        }
      } else {
        await waitFor(browser, async () => (await text(browser, '[data-binary-note]')) === shown.note, `the ${kind} body was not shown as not text`)
        assert.equal(await browser.$('[data-text-view]').isExisting(), false)
        assert.equal(await browser.$('[data-response-search]').isExisting(), false)
      }
      const base64 = bytes.toString('base64')
      const carried = crossing === 'bytes' ? base64 : { bytes: base64 }
      assert.ok((await browser.execute(() => window.__settled)).some((value) => JSON.stringify(value) === JSON.stringify(carried)), `the body did not cross as ${crossing}`)
    })
  }

  // The editor's parser reads only so far past the lines in view: on a long answer the top
  // containers must still fold once the whole text is shown.
  test('a long JSON body folds at its top lines as well as inside', async () => {
    const { browser } = app
    await send('longjson')
    // The viewer shows the head of the text first, folded from its own syntax tree; the folds
    // that count are those of the whole text, found in tasks after it is shown.
    const whole = JSON.stringify(JSON.parse(longJson()), null, 2).length
    await waitFor(
      browser,
      () => browser.execute((length) => document.querySelector('[data-json-viewer] .cm-content')?.cmTile?.root?.view?.state.doc.length === length, whole),
      'the viewer never held the whole long JSON body',
      20_000,
    )
    // The lines whose fold gutter holds a marker, by their text, among the lines drawn.
    const foldable = () =>
      browser.execute(() => {
        const lines = [...document.querySelectorAll('[data-json-viewer] .cm-content .cm-line')]
        const markers = [...document.querySelectorAll('[data-json-viewer] .cm-foldGutter .cm-gutterElement')].filter((element) => element.textContent.trim() !== '')
        const tops = markers.map((marker) => marker.getBoundingClientRect().top)
        return lines.filter((line) => tops.some((top) => Math.abs(top - line.getBoundingClientRect().top) < 2)).map((line) => line.textContent)
      })
    await waitFor(
      browser,
      async () => {
        const lines = await foldable()
        return lines.includes('{') && lines.includes('  "items": [') && lines.includes('    {')
      },
      'the top lines of the long JSON body have no fold marker',
      20_000,
    )
    // Found and clicked in one script: the gutter may be drawn anew between two of them.
    await waitFor(
      browser,
      () =>
        browser.execute(() => {
          const lines = [...document.querySelectorAll('[data-json-viewer] .cm-content .cm-line')]
          const line = lines.find((candidate) => candidate.textContent === '  "items": [')
          if (!line) return false
          const top = line.getBoundingClientRect().top
          const marker = [...document.querySelectorAll('[data-json-viewer] .cm-foldGutter .cm-gutterElement')].find(
            (element) => element.textContent.trim() !== '' && Math.abs(element.getBoundingClientRect().top - top) < 2,
          )
          if (!marker?.firstElementChild) return false
          marker.firstElementChild.dispatchEvent(new MouseEvent('click', { bubbles: true }))
          return true
        }),
      'the fold marker of the long list was gone before it could be clicked',
    )
    await waitFor(
      browser,
      async () => ((await editorText(browser)) ?? '').startsWith('{\n  "total": 20000,\n  "items": […]\n}'),
      'the list did not fold to its closing bracket',
    )
  })

  // A long text answer reaches the page as strings the web process makes from its bytes, not
  // inside a settle script: the page's bridge is called straight from outside any script, with
  // the whole text at once or, when it is longer, in pieces before the settled last one.
  for (const [kind, bytes, pieces] of [
    ['longtext', LONG_TEXT, 1],
    ['hugetext', HUGE_TEXT, Math.ceil(HUGE_TEXT.length / (1 << 20))],
  ]) {
    test(`a long text body (${kind}) reaches the page whole, as its decoder reads it, without a script`, async () => {
      const { browser } = app
      await browser.execute(() => {
        window.__longAnswers = []
        if (window.__longWatched) return
        window.__longWatched = true
        const hooks = window.__corvane
        // Those who called the hook, this helper and the hook itself left out.
        const callers = () => new Error().stack.split('\n').filter(Boolean).slice(2)
        const settle = hooks.settle
        hooks.settle = (id, ok, value) => {
          if (typeof value === 'string' && value.length > 65536) window.__longAnswers.push({ settled: true, length: value.length, callers: callers() })
          settle(id, ok, value)
        }
        const piece = hooks.piece
        hooks.piece = (id, text) => {
          window.__longAnswers.push({ settled: false, length: text.length, callers: callers() })
          piece(id, text)
        }
      })
      await send(kind)
      const decoded = new TextDecoder().decode(bytes)
      const body = () => browser.execute(() => document.querySelector('#root').__vue_app__.config.globalProperties.$pinia._s.get('request').response?.body ?? null)
      await waitFor(browser, async () => (await body()) === decoded, 'the long body never arrived as decoded')
      const size = Buffer.byteLength(decoded)
      assert.equal(await text(browser, '[data-response-size]'), size < 1024 * 1024 ? `${(size / 1024).toFixed(1)} KB` : `${(size / 1024 / 1024).toFixed(1)} MB`)
      const answers = await browser.execute(() => window.__longAnswers)
      assert.equal(answers.length, pieces)
      assert.deepEqual(
        answers.map((answer) => answer.settled),
        Array.from({ length: pieces }, (_, index) => index === pieces - 1),
      )
      assert.equal(answers.reduce((sum, answer) => sum + answer.length, 0), decoded.length)
      assert.deepEqual(answers.flatMap((answer) => answer.callers), [])
      // The view has it whole once its pieces are in.
      await waitFor(
        browser,
        () => browser.execute((length) => document.querySelector('[data-text-content]')?.cmTile?.root?.view?.state.doc.length === length, decoded.length),
        'the text view never held the whole body',
      )
    })
  }

  for (const [kind, status, tone] of [
    ['empty', '204 No Content', 'success'],
    ['moved', '302 Found', 'error'],
    ['down', '503 Service Unavailable', 'error'],
  ]) {
    test(`${status} shows ${tone} colours`, async () => {
      const { browser } = app
      await send(kind)
      assert.equal(await text(browser, '[data-response-status]'), status)
      assert.equal(await browser.$('[data-response-status]').getAttribute('data-tone'), tone)
    })
  }

  test('several cookies fill the cookies tab', async () => {
    const { browser } = app
    await send('cookies')
    assert.equal(await text(browser, '[data-response-tab="cookies"]'), 'Cookies (3)')
    await browser.$('[data-response-tab="cookies"]').click()
    const rows = await browser.execute(() =>
      [...document.querySelectorAll('[data-cookie-row]')].map((row) => [...row.querySelectorAll('td')].slice(0, 7).map((cell) => cell.textContent.trim())),
    )
    assert.deepEqual(rows, [
      ['sid', 'abc', '-', '/', '-', 'Yes', 'No'],
      ['theme', 'dark', '-', '/app', 'Wed, 16 Dec 2026 10:00:00 GMT', 'No', 'No'],
      ['tracker', '', '127.0.0.1', '-', '-', 'No', 'Yes'],
    ])
    const cookies = 'sid=abc; Path=/; HttpOnly; SameSite=Lax\ntheme=dark; Path=/app; Expires=Wed, 16 Dec 2026 10:00:00 GMT\ntracker;Domain=127.0.0.1;Secure'
    await browser.$('[data-response-copy]').click()
    await waitFor(browser, () => readClipboard() === cookies, 'the cookies were not copied')

    // Each Set-Cookie line of the answer is a line of its own on the headers tab, and counts.
    await browser.$('[data-response-tab="headers"]').click()
    const lines = await browser.execute(() => [...document.querySelectorAll('[data-header-line]')].map((line) => line.textContent))
    assert.deepEqual(
      lines.filter((line) => line.startsWith('set-cookie: ')),
      cookies.split('\n').map((cookie) => `set-cookie: ${cookie}`),
    )
    assert.equal(await text(browser, '[data-response-tab="headers"]'), `Headers (${lines.length})`)
    await browser.$('[data-response-tab="body"]').click()
  })

  test('a 6 MB JSON body shows as plain text with a note and is not filtered', async () => {
    const { browser } = app
    await send('large')
    assert.equal(await text(browser, '[data-response-size]'), '6.0 MB')
    await browser.$('[data-large-note]').waitForExist({ timeout: 10_000 })
    assert.equal(await browser.$('[data-json-viewer]').isExisting(), false)
    await filter('$[0].id')
    await waitFor(
      browser,
      async () => (await text(browser, '[data-filter-error]')) === 'Response too large for filtering (>5MB)',
      'the large body was not refused',
    )
  })
})
