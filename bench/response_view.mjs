// Large answers in the real program under WebKitWebDriver (see response_view.sh). Every figure is
// taken in the page on its own clock (performance.now, requestAnimationFrame) and printed beside
// its goal and its anchor from the same run: a bare styled <pre> of the same text in the same
// page, curl against the same local server, the page's own fetch + parse + pretty-print.
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { readdirSync, readFileSync, rmSync } from 'node:fs'
import http from 'node:http'
import { dirname } from 'node:path'
import { binary, launch } from '../tests/e2e/lib/app.js'
import { fixtureCopy, openThroughPicker, pointAtPort, row } from '../tests/e2e/lib/project.js'

const ROUNDS = Number(process.argv[2] ?? 3)
const MB = 1024 * 1024
const ROUTE = 'GET:users/{user}'
// The text view's drawn lines and its scroller, in this build and in a build before the view
// moved into an editor (so that the same script measures both).
const TEXT_DRAWN = '[data-text-content] .cm-line, pre[data-text-content]'
const TEXT_SCROLLER = ['[data-text-view] .cm-scroller', 'div[data-text-view]']

// --- the local application ------------------------------------------------------------------

function logText(bytes) {
  const lines = []
  let size = 0
  for (let i = 0; size < bytes; i++) {
    const level = i % 97 === 0 ? 'error' : 'info'
    const line = `2026-12-15T10:${String(i % 60).padStart(2, '0')}:00.${String(i % 1000).padStart(3, '0')}Z ${level} request ${i} handled in ${i % 250} ms: GET /api/orders/${i}?page=${i % 50} status=200\n`
    lines.push(line)
    size += line.length
  }
  return lines.join('').slice(0, bytes)
}

function jsonArray(bytes) {
  const items = []
  let size = 2
  for (let i = 0; ; i++) {
    const item = JSON.stringify({
      id: i,
      name: `Customer ${i}`,
      email: `customer${i}@example.test`,
      tags: ['retail', i % 2 ? 'vip' : 'new'],
      address: { city: 'Lyon', zip: String(69000 + (i % 10)) },
      active: i % 3 !== 0,
      score: (i % 1000) / 8,
    })
    if (size + item.length + 1 > bytes) break
    items.push(item)
    size += item.length + 1
  }
  return `[${items.join(',')}]`
}

const BODIES = {
  small: { type: 'application/json', body: '{"warm":"up","list":[1,2,3]}' },
  smalltext: { type: 'text/plain; charset=utf-8', body: 'warm up\nsecond line' },
  text20: { type: 'text/plain; charset=utf-8', body: logText(20 * MB) },
  json8: { type: 'application/json', body: jsonArray(8 * MB) },
  // Just under the JSON viewer's size rule.
  json5: { type: 'application/json', body: jsonArray(5 * MB) },
  // 1,280,000 one-item lists, also under the rule: 3.85 million lines once laid out.
  dense5: { type: 'application/json', body: `[${'[0],'.repeat(1_279_999)}[0]]` },
}
const DENSE_PRETTY_LENGTH = JSON.stringify(JSON.parse(BODIES.dense5.body), null, 2).length

function startServer() {
  const encoded = Object.fromEntries(Object.entries(BODIES).map(([kind, answer]) => [kind, Buffer.from(answer.body)]))
  const server = http.createServer((request, response) => {
    const kind = new URL(request.url, 'http://127.0.0.1').pathname.split('/').pop()
    const body = encoded[kind]
    if (!body) {
      response.writeHead(404).end()
      return
    }
    response.writeHead(200, { 'content-type': BODIES[kind].type, 'content-length': body.length })
    response.end(body)
  })
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)))
}

// --- measuring ------------------------------------------------------------------------------

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted.length ? sorted[Math.floor((sorted.length - 1) / 2)] : NaN
}

// The program's own process and its web process, found by the data folder of this run.
function programPids(dataHome) {
  const pids = []
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const name = readFileSync(`/proc/${entry}/comm`, 'utf8').trim()
      if (name !== 'corvane' && name !== 'WebKitWebProces') continue
      if (readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0').includes(`XDG_DATA_HOME=${dataHome}`)) pids.push(entry)
    } catch {
      // ended meanwhile
    }
  }
  return pids
}

function pssMiB(pids) {
  let kb = 0
  for (const pid of pids) {
    try {
      kb += Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0)
    } catch {
      // ended meanwhile
    }
  }
  return kb / 1024
}

// Resident size from statm: cheap enough to sample while the body arrives, where reading the
// proportional sizes walks every mapping of the process and would slow it down.
function rssMiB(pids) {
  let pages = 0
  for (const pid of pids) {
    try {
      pages += Number(readFileSync(`/proc/${pid}/statm`, 'utf8').split(' ')[1])
    } catch {
      // ended meanwhile
    }
  }
  return (pages * 4096) / MB
}

// The server answers from this process, so curl must not block it.
async function curlSeconds(url) {
  const { stdout } = await promisify(execFile)('curl', ['-s', '-o', '/dev/null', '-w', '%{time_total}', url])
  return Number(stdout)
}

// In the page: a frame clock, the moment the response record is set, the moment the body's
// bridge answer arrives, and the first frame drawn after the watched element appeared.
async function instrument(browser) {
  await browser.execute(() => {
    const b = (window.__bench = { frames: [], tasks: [], watch: null, seen: false, drawnAt: null, bodyAt: null, arrivedAt: null, clickAt: null, foldWatch: false, foldsAt: null })
    // A task of its own over and over: the longest time between two of them is the longest task
    // the page ran meanwhile (to the timer's resolution of a few ms).
    const tick = () => {
      b.tasks.push(performance.now())
      setTimeout(tick, 0)
    }
    setTimeout(tick, 0)
    const loop = () => {
      const now = performance.now()
      b.frames.push(now)
      // The whole dense text is in the viewer and the fold scan has given its first line a fold.
      if (b.foldWatch && b.foldsAt === null && b.wholeAt !== null) {
        const first = document.querySelector('[data-json-viewer] .cm-content .cm-line')
        if (first?.textContent === '[') {
          const top = first.getBoundingClientRect().top
          const markers = document.querySelectorAll('[data-json-viewer] .cm-foldGutter .cm-gutterElement')
          if ([...markers].some((marker) => marker.textContent.trim() !== '' && Math.abs(marker.getBoundingClientRect().top - top) < 2)) b.foldsAt = now
        }
      }
      if (b.watch && b.drawnAt === null) {
        if (b.seen) b.drawnAt = now
        else if (document.querySelector(b.watch)) b.seen = true
      }
      // The viewer holds the whole text (a large answer is drawn from its beginning first).
      if (b.wholeLength && b.wholeAt === null) {
        const view = document.querySelector(b.wholeIn)?.cmTile?.root?.view
        if (view && view.state.doc.length === b.wholeLength) b.wholeAt = now
      }
      requestAnimationFrame(loop)
    }
    requestAnimationFrame(loop)
    const settle = window.__corvane.settle
    window.__corvane.settle = (id, ok, value) => {
      const long = (typeof value === 'string' && value.length > 100_000) || b.pieceSeen
      if (long && b.clickAt !== null && b.arrivedAt === null) b.arrivedAt = performance.now()
      settle(id, ok, value)
    }
    // A build that sends a long text in pieces: the answer has arrived with its last one.
    const piece = window.__corvane.piece
    if (piece) {
      window.__corvane.piece = (id, text) => {
        b.pieceSeen = true
        piece(id, text)
      }
    }
    const store = document.querySelector('#root').__vue_app__.config.globalProperties.$pinia._s.get('request')
    store.$subscribe(
      () => {
        if (store.response && store.response !== b.previous && b.clickAt !== null && b.bodyAt === null) b.bodyAt = performance.now()
      },
      { flush: 'sync' },
    )
    window.__benchStore = store
    b.nextFrame = () => new Promise((done) => requestAnimationFrame(() => done()))
    b.maxGap = (from, to, stamps = b.frames) => {
      let gap = 0
      let last = null
      for (const at of stamps) {
        if (at < from) {
          last = at
          continue
        }
        if (last !== null) gap = Math.max(gap, at - last)
        last = at
        if (at > to) break
      }
      return gap
    }
    b.now = () => performance.now()
    // Stamps older than this are of no use to any figure still to come.
    b.forget = (before) => {
      b.frames = b.frames.filter((at) => at >= before)
      b.tasks = b.tasks.filter((at) => at >= before)
    }
  })
}

async function setKind(browser, kind) {
  const input = browser.$('[data-parameter-row][data-name="user"] [data-parameter-input]')
  await input.setValue(kind)
  await browser.waitUntil(
    async () => (await browser.execute(() => document.querySelector('[data-display-url]')?.textContent ?? '')).endsWith(`/users/${kind}`),
    { timeout: 10_000, timeoutMsg: 'the URL never took the parameter' },
  )
}

// Sends one answer and waits for its first drawn lines; with `memory`, samples the program's
// memory meanwhile.
async function send(app, kind, watch, memory = false) {
  const { browser } = app
  progress(`send ${kind}`)
  await setKind(browser, kind)
  const pids = memory ? programPids(app.env.XDG_DATA_HOME) : []
  const before = memory ? pssMiB(pids) : 0
  const residentBefore = memory ? rssMiB(pids) : 0
  let peak = residentBefore
  const sampler = memory ? setInterval(() => (peak = Math.max(peak, rssMiB(pids))), 50) : null
  await browser.execute((watch) => {
    const b = window.__bench
    Object.assign(b, { watch, seen: false, drawnAt: null, bodyAt: null, arrivedAt: null, pieceSeen: false, previous: window.__benchStore.response, clickAt: performance.now() })
    document.querySelector('[data-send]').click()
  }, watch)
  try {
    await browser.waitUntil(() => browser.execute(() => window.__bench.drawnAt !== null), { timeout: 30_000 })
  } catch {
    const state = await browser.execute(() => ({ ...window.__bench, frames: window.__bench.frames.length, last: window.__bench.frames.at(-1), now: performance.now() }))
    throw new Error(`${kind} was never drawn: ${JSON.stringify(state)}`)
  }
  const times = await browser.execute(() => {
    const { clickAt, arrivedAt, bodyAt, drawnAt } = window.__bench
    return { clickAt, arrivedAt, bodyAt, drawnAt, loadingGap: window.__bench.maxGap(clickAt, drawnAt) }
  })
  if (sampler) clearInterval(sampler)
  return { ...times, before, peakExtra: peak - residentBefore, pids }
}

// Scrolls the first scroller found through its text, a few frames at each stop; the largest
// frame gap.
async function scrollThrough(browser, scrollers) {
  return browser.executeAsync(async (scrollers, done) => {
    const b = window.__bench
    const element = scrollers.map((selector) => document.querySelector(selector)).find(Boolean)
    const from = b.now()
    for (const share of [0.25, 0.5, 0.75, 1, 0]) {
      element.scrollTop = share * (element.scrollHeight - element.clientHeight)
      for (let frame = 0; frame < 4; frame++) await b.nextFrame()
    }
    done(b.maxGap(from, b.now()))
  }, [scrollers].flat())
}

// Types a search text one letter at a time, as a user would, then steps through matches. With
// BENCH_NO_SEARCH set nothing is searched: a build that marks the whole text takes longer than
// the driver lets one script run.
async function searchThrough(browser, query) {
  if (process.env.BENCH_NO_SEARCH) return { gap: NaN, counter: 'not searched' }
  return browser.executeAsync(async (query, done) => {
    const b = window.__bench
    const from = b.now()
    document.querySelector('[data-response-search]').click()
    await b.nextFrame()
    const input = document.querySelector('[data-text-search-input]')
    for (let length = 1; length <= query.length; length++) {
      input.value = query.slice(0, length)
      input.dispatchEvent(new Event('input'))
      await b.nextFrame()
      await b.nextFrame()
    }
    for (let step = 0; step < 5; step++) {
      input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
      await b.nextFrame()
      await b.nextFrame()
    }
    const counter = document.querySelector('[data-text-search-counter]')?.textContent?.trim()
    const gap = b.maxGap(from, b.now())
    document.querySelector('[data-text-search-close]').click()
    done({ gap, counter })
  }, query)
}

// The same text in a bare styled <pre> over the response pane: time from adding it to its first
// drawn frame, and the largest frame gap while it is scrolled.
async function bareTextAnchor(browser) {
  const drawn = await browser.executeAsync(async (done) => {
    const b = window.__bench
    b.watch = null
    const body = window.__benchStore.response.body
    const pane = document.querySelector('[data-response-body]').getBoundingClientRect()
    const font = getComputedStyle(document.querySelector('[data-text-view]') ?? document.body).fontFamily
    const box = document.createElement('div')
    box.id = 'bench-bare'
    box.style.cssText = `position:fixed;left:${pane.left}px;top:${pane.top}px;width:${pane.width}px;height:${pane.height}px;overflow:auto;background:#1f1f23;z-index:99`
    const pre = document.createElement('pre')
    pre.style.cssText = `margin:0;padding:12px;font-family:${font};font-size:12px;line-height:16px;white-space:pre-wrap;overflow-wrap:anywhere;text-rendering:optimizeSpeed;color:#d1d5db`
    pre.textContent = body
    box.append(pre)
    await b.nextFrame()
    const start = b.now()
    document.body.append(box)
    await b.nextFrame()
    done({ drawn: b.now() - start, gap: b.maxGap(start, b.now()) })
  })
  const gap = await scrollThrough(browser, ['#bench-bare'])
  await browser.execute(() => document.querySelector('#bench-bare').remove())
  return { ...drawn, scrollGap: gap }
}

// The page's own way to the same pretty text: one fetch through the host, JSON.parse and
// JSON.stringify with two-space indentation.
async function fetchParsePretty(browser, url) {
  return browser.executeAsync(async (url, done) => {
    const call = window.__corvane.call
    const start = performance.now()
    const { rid } = await call('http.fetch', {
      request: { method: 'GET', url, headers: [['Accept', 'application/json']], body: null, acceptInvalidCerts: false, timeoutMs: null },
    })
    await call('http.fetch_send', { rid })
    const text = await call('http.fetch_read_body', { rid, as: 'text' })
    const pretty = JSON.stringify(JSON.parse(text), null, 2)
    done({ ms: performance.now() - start, length: pretty.length })
  }, url)
}

// --- one round: one program ------------------------------------------------------------------

async function round(server, figures, program) {
  const { port } = server.address()
  const project = fixtureCopy()
  pointAtPort(project, port)
  progress(`launch ${program}`)
  const app = await launch({ env: { CORVANE_TEST_PICK_FOLDER: project }, program })
  progress('launched')
  try {
    const { browser } = app
    await openThroughPicker(browser)
    await row(browser, ROUTE).click()
    await browser.$('[data-parameter-input]').waitForExist({ timeout: 5000 })
    progress('route open')
    await instrument(browser)
    await send(app, 'small', '[data-json-viewer] .cm-line')
    await send(app, 'smalltext', TEXT_DRAWN)

    const url = (kind) => `http://127.0.0.1:${port}/users/${kind}`
    const curls = []
    for (let run = 0; run < 3; run++) curls.push((await curlSeconds(url('text20'))) * 1000)
    const curl = median(curls)
    await browser.execute((length) => Object.assign(window.__bench, { wholeLength: length, wholeIn: '[data-text-content]', wholeAt: null }), BODIES.text20.body.length)
    const text = await send(app, 'text20', TEXT_DRAWN, true)
    // Until the whole text is in the view, which may take it in pieces after its first lines.
    await browser.waitUntil(() => browser.execute(() => window.__bench.wholeAt !== null), { timeout: 30_000, timeoutMsg: 'the whole 20 MB text never reached the view' })
    const textWhole = await browser.execute(() => {
      const b = window.__bench
      Object.assign(b, { wholeLength: 0 })
      return { at: b.wholeAt, gap: b.maxGap(b.clickAt, b.wholeAt) }
    })
    const settled = pssMiB(text.pids)
    const shownGap = await scrollThrough(browser, TEXT_SCROLLER)
    const searched = await searchThrough(browser, 'error')
    const bare = await bareTextAnchor(browser)
    figures.push({
      curl,
      pageBody: text.bodyAt - text.clickAt,
      arrived: text.arrivedAt - text.clickAt,
      textDrawn: text.drawnAt - text.bodyAt,
      textLoadingGap: Math.max(text.loadingGap, textWhole.gap),
      textWhole: textWhole.at - text.clickAt,
      textShownGap: shownGap,
      textSearchGap: searched.gap,
      counter: searched.counter,
      bareDrawn: bare.drawn,
      bareGap: Math.max(bare.gap, bare.scrollGap),
      peakExtra: text.peakExtra,
      settledExtra: settled - text.before,
    })
    const figure = figures[figures.length - 1]

    const large = await send(app, 'json8', TEXT_DRAWN)
    Object.assign(figure, {
      jsonLargeDrawn: large.drawnAt - large.bodyAt,
      jsonLargeLoadingGap: large.loadingGap,
      jsonLargeShownGap: await scrollThrough(browser, TEXT_SCROLLER),
      jsonLargeSearchGap: (await searchThrough(browser, 'customer')).gap,
    })
    const largeBare = await bareTextAnchor(browser)
    Object.assign(figure, { jsonLargeBareDrawn: largeBare.drawn, jsonLargeBareGap: Math.max(largeBare.gap, largeBare.scrollGap) })

    const anchorBefore = await fetchParsePretty(browser, url('json5'))
    await browser.execute((length) => Object.assign(window.__bench, { wholeLength: length, wholeIn: '[data-json-viewer] .cm-content', wholeAt: null }), anchorBefore.length)
    const json = await send(app, 'json5', '[data-json-viewer] .cm-line')
    await browser.waitUntil(() => browser.execute(() => window.__bench.wholeAt !== null), { timeout: 30_000, timeoutMsg: 'the whole 5 MB JSON never reached the viewer' })
    const wholeAt = await browser.execute(() => window.__bench.wholeAt)
    await browser.execute(() => Object.assign(window.__bench, { wholeLength: 0 }))
    const anchorAfter = await fetchParsePretty(browser, url('json5'))
    Object.assign(figure, {
      jsonClickToWhole: wholeAt - json.clickAt,
      jsonClickToDrawn: json.drawnAt - json.clickAt,
      jsonClickToBody: json.bodyAt - json.clickAt,
      jsonAnchor: (anchorBefore.ms + anchorAfter.ms) / 2,
    })

    // The dense answer: from the click until its whole text is in the viewer and its first line
    // has its fold, the longest task and the largest frame gap.
    const denseAnchor = await fetchParsePretty(browser, url('dense5'))
    // Away from the viewer first, so that its first lines are the dense answer's own.
    await send(app, 'smalltext', TEXT_DRAWN)
    await browser.execute((length) => {
      window.__bench.forget(performance.now())
      Object.assign(window.__bench, { wholeLength: length, wholeIn: '[data-json-viewer] .cm-content', wholeAt: null, foldWatch: true, foldsAt: null })
    }, DENSE_PRETTY_LENGTH)
    const dense = await send(app, 'dense5', '[data-json-viewer] .cm-line')
    await browser.waitUntil(() => browser.execute(() => window.__bench.foldsAt !== null), { timeout: 180_000, interval: 500, timeoutMsg: 'the dense answer never reached the viewer whole with its folds' })
    Object.assign(
      figure,
      await browser.execute((anchor) => {
        const b = window.__bench
        b.foldWatch = false
        b.wholeLength = 0
        return {
          denseAnchor: anchor,
          denseFirst: b.drawnAt - b.clickAt,
          denseWhole: b.wholeAt - b.clickAt,
          denseFolds: b.foldsAt - b.clickAt,
          denseTask: b.maxGap(b.clickAt, b.foldsAt, b.tasks),
          denseFrameGap: b.maxGap(b.clickAt, b.foldsAt),
        }
      }, denseAnchor.ms),
    )
  } finally {
    await app.close()
    rmSync(dirname(project), { recursive: true, force: true })
  }
}

const progress = (text) => process.env.BENCH_VERBOSE && console.error(`  ${text}`)
const ms = (value) => (Number.isNaN(value) ? '-' : `${Math.round(value)} ms`)
const mib = (value) => `${Math.round(value)} MiB`

// Each round's own ratio of a figure to its anchor.
const ratio = (key, anchor) => (f) => f[key] / f[anchor]
const times = (value) => `${value.toFixed(2)}x`

async function main() {
  const server = await startServer()
  // With CORVANE_BEFORE, each round runs that build first and this one after it.
  const before = process.env.CORVANE_BEFORE
  const builds = before ? [['before', before, []], ['now', binary, []]] : [['now', binary, []]]
  try {
    for (let r = 1; r <= ROUNDS; r++) {
      for (const [name, program, figures] of builds) {
        await round(server, figures, program)
        const f = figures[figures.length - 1]
        console.log(
          `round ${r} ${name}: 20 MB text body ${ms(f.pageBody)} (curl ${ms(f.curl)}), drawn ${ms(f.textDrawn)} (pre ${ms(f.bareDrawn)}), ` +
            `gaps arriving ${ms(f.textLoadingGap)} shown ${ms(f.textShownGap)} searched ${ms(f.textSearchGap)} (${f.counter}); memory +${mib(f.peakExtra)} peak, +${mib(f.settledExtra)} settled; ` +
            `5 MB JSON ${ms(f.jsonClickToDrawn)}, whole ${ms(f.jsonClickToWhole)} (anchor ${ms(f.jsonAnchor)}); ` +
            `dense JSON whole ${ms(f.denseWhole)}, folds ${ms(f.denseFolds)}, longest task ${ms(f.denseTask)}, frame gap ${ms(f.denseFrameGap)} (anchor ${ms(f.denseAnchor)})`,
        )
      }
    }
  } finally {
    server.close()
  }
  const bodyMiB = Buffer.byteLength(BODIES.text20.body) / MB
  const now = builds[builds.length - 1][2]
  const m = (figures, key) => median(figures.map(typeof key === 'function' ? key : (f) => f[key]))
  const rows = [
    ['20 MB text body in the page (click to record)', 'pageBody', ms, (f) => `<= ${ms(3 * m(f, 'curl') + 200)} (3x curl + 200 ms)`, (f) => `curl ${ms(m(f, 'curl'))}; bridge answer at ${ms(m(f, 'arrived'))}`],
    ['extra memory, program + web process, peak (resident)', 'peakExtra', mib, () => `<= ${mib(3 * bodyMiB)} (3x body)`, () => `body ${mib(bodyMiB)}`],
    ['extra memory, program + web process, settled (proportional)', 'settledExtra', mib, () => `<= ${mib(3 * bodyMiB)} (3x body)`, () => ''],
    ['20 MB text drawn after its arrival', 'textDrawn', ms, () => '<= 1000 ms', (f) => `bare <pre> ${ms(m(f, 'bareDrawn'))}`],
    ['20 MB text, click to the whole text in the view', 'textWhole', ms, () => '', () => ''],
    ['20 MB text, largest frame gap while it arrives and is drawn', 'textLoadingGap', ms, () => '<= 100 ms', () => ''],
    ['20 MB text, largest frame gap while shown (scrolled)', 'textShownGap', ms, () => '<= 200 ms', (f) => `bare <pre> ${ms(m(f, 'bareGap'))}`],
    ['20 MB text, largest frame gap while searched', 'textSearchGap', ms, () => '<= 100 ms', () => ''],
    ['8 MB one-line JSON drawn after its arrival', 'jsonLargeDrawn', ms, () => '<= 1000 ms', (f) => `bare <pre> ${ms(m(f, 'jsonLargeBareDrawn'))}`],
    ['8 MB one-line JSON, largest frame gap while shown', 'jsonLargeShownGap', ms, () => '<= 200 ms', (f) => `bare <pre> ${ms(m(f, 'jsonLargeBareGap'))}`],
    ['8 MB one-line JSON, largest frame gap while searched', 'jsonLargeSearchGap', ms, () => '<= 100 ms', () => ''],
    ['5 MB JSON, click to first drawn lines', 'jsonClickToDrawn', ms, () => '', (f) => `fetch+parse+pretty ${ms(m(f, 'jsonAnchor'))}; record at ${ms(m(f, 'jsonClickToBody'))}`],
    ['the same over its anchor', ratio('jsonClickToDrawn', 'jsonAnchor'), times, () => '<= 1.3x', () => ''],
    ['5 MB JSON, click to the whole text in the viewer', 'jsonClickToWhole', ms, () => '', () => ''],
    ['the same over its anchor', ratio('jsonClickToWhole', 'jsonAnchor'), times, () => '<= 1.5x', () => ''],
    ['5 MB dense JSON (1.28 million lists), click to first drawn lines', 'denseFirst', ms, () => '', (f) => `fetch+parse+pretty ${ms(m(f, 'denseAnchor'))}`],
    ['5 MB dense JSON, click to the whole text in the viewer', 'denseWhole', ms, () => '', () => ''],
    ['5 MB dense JSON, click to its folds found', 'denseFolds', ms, () => '', () => ''],
    ['5 MB dense JSON, longest task until then', 'denseTask', ms, () => '<= 50 ms', () => ''],
    ['5 MB dense JSON, largest frame gap until then', 'denseFrameGap', ms, () => '', () => ''],
  ]
  console.log(`\nmedians of ${now.length} rounds; the goals and anchors of this build's rounds`)
  const names = builds.map(([name]) => name)
  console.log(`| figure | ${names.join(' | ')} | goal | anchor, same rounds |\n|---|${names.map(() => '---|').join('')}---|---|`)
  for (const [label, key, format, goal, anchor] of rows) {
    const values = builds.map(([, , figures]) => format(m(figures, key)))
    console.log(`| ${label} | ${values.join(' | ')} | ${goal(now)} | ${anchor(now)} |`)
  }
}

main().catch((error) => {
  console.error(error)
  process.exit(1)
})
