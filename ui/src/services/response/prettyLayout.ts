// The layout of a long JSON answer, made off the page's main thread. Parsing and laying out a
// few megabytes take the engine one uninterruptible call each, which on a dense answer (a
// million small lists) runs for seconds; in a worker the page keeps drawing meanwhile. The
// worker runs the same formatter as the page (`prettyJson`), so the text is the same to the
// byte. It answers with the first lines of the layout as soon as the parse has shown the text to
// be JSON (null when it is not), then with the whole text in pieces: the page copies each piece
// it receives in a task of its own, where the copy of a whole text of 20 MB would hold it for a
// long moment. Without workers (or when the worker cannot start) the same answers are made in
// the page, the whole in one piece after the first lines' frame.
import { prettyJson, prettyJsonHead } from './prettyJson'

export interface LayoutRequest {
  id: number
  text: string
  headLines: number
}

export type LayoutAnswer =
  { id: number; head: string | null } | { id: number; piece: string; last: boolean }

export interface LayoutReceiver {
  head(head: string | null): void
  // The pretty text is these pieces one after the other.
  whole(pieces: readonly string[]): void
}

export interface LayoutJob {
  // Drops the job: none of its answers is delivered after this.
  cancel(): void
}

type Job = {
  id: number
  request: LayoutRequest
  receiver: LayoutReceiver
  inPage: boolean
  pieces: string[]
}

let worker: Worker | null = null
// Set once a worker failed to start or to answer: every later job is laid out in the page.
let workerFailed = false
let nextId = 1
// The job whose answers are wanted, and the one the worker works on until its whole text is back
// (which may be one dropped since).
let current: Job | null = null
let working: Job | null = null

function deliver(job: Job, answer: LayoutAnswer): void {
  if ('head' in answer) {
    job.receiver.head(answer.head)
    return
  }
  job.pieces.push(answer.piece)
  if (!answer.last) return
  if (current === job) current = null
  job.receiver.whole(job.pieces)
}

// In the page: the first lines in a task of their own, the whole once their frame is drawn.
function layOutInPage(job: Job): void {
  job.inPage = true
  setTimeout(() => {
    if (current !== job) return
    job.receiver.head(prettyJsonHead(job.request.text, job.request.headLines))
    // A frame inside a frame: the head's frame has been drawn before the long layout starts.
    requestAnimationFrame(() =>
      requestAnimationFrame(() =>
        setTimeout(() => {
          if (current !== job) return
          deliver(job, { id: job.id, piece: prettyJson(job.request.text), last: true })
        }, 0),
      ),
    )
  }, 0)
}

function startWorker(): Worker | null {
  if (workerFailed || typeof Worker === 'undefined') return null
  try {
    const started = new Worker(new URL('./prettyLayout.worker.ts', import.meta.url), {
      type: 'module',
    })
    started.onmessage = (event: MessageEvent<LayoutAnswer>) => {
      if ('last' in event.data && event.data.last && working?.id === event.data.id) working = null
      const job = current
      if (job && !job.inPage && event.data.id === job.id) deliver(job, event.data)
    }
    started.onerror = (event) => {
      event.preventDefault()
      workerFailed = true
      started.terminate()
      if (worker === started) worker = null
      working = null
      // The job it held is laid out in the page instead.
      const job = current
      if (job && !job.inPage) layOutInPage(job)
    }
    return started
  } catch {
    workerFailed = true
    return null
  }
}

// Starts the worker ahead of the first long answer: its start and the load of its script took a
// few hundred ms of that answer on a busy machine.
export function prepareLayout(): void {
  worker ??= startWorker()
}

export function layOutJson(text: string, headLines: number, receiver: LayoutReceiver): LayoutJob {
  // A worker still busy with a dropped job would hold this one behind it: it goes, and a
  // fresh one takes the new job.
  if (working !== null && worker !== null) {
    worker.terminate()
    worker = null
    working = null
  }
  const id = nextId++
  const job: Job = { id, request: { id, text, headLines }, receiver, inPage: false, pieces: [] }
  current = job
  worker ??= startWorker()
  if (worker) {
    working = job
    worker.postMessage(job.request)
  } else layOutInPage(job)
  return {
    cancel() {
      if (current === job) current = null
    },
  }
}
