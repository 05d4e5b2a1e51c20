import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { prettyJson, prettyJsonHead } from './prettyJson'
import type { LayoutAnswer, LayoutRequest } from './prettyLayout'

// A worker that answers in tasks of its own, as the real one does, through the same function;
// `hold` keeps it busy until released, and `fail` makes it report an error instead.
class FakeWorker {
  static made: FakeWorker[] = []
  static hold = false
  static fail = false
  onmessage: ((event: MessageEvent<LayoutAnswer>) => void) | null = null
  onerror: ((event: { preventDefault(): void }) => void) | null = null
  terminated = false
  held: (() => void)[] = []
  constructor(readonly url: URL) {
    FakeWorker.made.push(this)
  }
  postMessage(request: LayoutRequest) {
    const run = async () => {
      if (FakeWorker.fail) {
        this.onerror?.({ preventDefault() {} })
        return
      }
      const { answerLayout } = await import('./prettyLayout.worker')
      answerLayout(request, (answer) => {
        setTimeout(() => {
          if (!this.terminated) this.onmessage?.({ data: answer } as MessageEvent<LayoutAnswer>)
        }, 0)
      })
    }
    if (FakeWorker.hold) this.held.push(() => void run())
    else setTimeout(() => void run(), 0)
  }
  terminate() {
    this.terminated = true
  }
}

const body = JSON.stringify(Array.from({ length: 400 }, (_, id) => ({ id, price: 1.0, n: 'é' })))
// Its layout is several of the worker's pieces long.
const longBody = JSON.stringify(
  Array.from({ length: 30_000 }, (_, id) => ({ id, n: '😀'.repeat(id % 3) })),
)
const notJson = '{"a": 1,'

function receiver() {
  const got: string[] = []
  return {
    got,
    head: (head: string | null) => got.push(`head:${head}`),
    whole: (pieces: readonly string[]) => got.push(`whole:${pieces.join('')}`),
  }
}

async function layOut() {
  vi.resetModules()
  return (await import('./prettyLayout')).layOutJson
}

const until = (check: () => boolean) => vi.waitUntil(check, { timeout: 10_000 })

describe('the layout of a long JSON answer', () => {
  beforeEach(() => {
    FakeWorker.made = []
    FakeWorker.hold = false
    FakeWorker.fail = false
  })
  afterEach(() => vi.unstubAllGlobals())

  it.each([
    ['in a worker', true],
    ['in the page, without workers', false],
  ])('answers %s with the first lines, then the formatter’s whole text', async (_name, workers) => {
    if (workers) vi.stubGlobal('Worker', FakeWorker)
    const layOutJson = await layOut()
    for (const text of [body, longBody, notJson]) {
      const got = receiver()
      layOutJson(text, 20, got)
      await until(() => got.got.length === 2)
      expect(got.got).toEqual([`head:${prettyJsonHead(text, 20)}`, `whole:${prettyJson(text)}`])
    }
    expect(FakeWorker.made.length).toBe(workers ? 1 : 0)
  })

  it('gives nothing of a cancelled job, and a worker held by one makes way for the next', async () => {
    vi.stubGlobal('Worker', FakeWorker)
    const layOutJson = await layOut()
    FakeWorker.hold = true
    const first = receiver()
    layOutJson(body, 20, first).cancel()
    const busy = FakeWorker.made[0]
    FakeWorker.hold = false
    const second = receiver()
    layOutJson(notJson, 20, second)
    expect(busy.terminated).toBe(true)
    for (const release of busy.held) release()
    await until(() => second.got.length === 2)
    expect(second.got[1]).toBe(`whole:${notJson}`)
    expect(first.got).toEqual([])
    expect(FakeWorker.made.length).toBe(2)
  })

  it('lays out in the page once the worker fails, that job and every later one', async () => {
    vi.stubGlobal('Worker', FakeWorker)
    const layOutJson = await layOut()
    FakeWorker.fail = true
    for (const text of [body, notJson]) {
      const got = receiver()
      layOutJson(text, 20, got)
      await until(() => got.got.length === 2)
      expect(got.got[1]).toBe(`whole:${prettyJson(text)}`)
    }
    expect(FakeWorker.made.length).toBe(1)
  })
})
