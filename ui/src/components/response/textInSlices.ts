// An editor document made from a long text over several tasks. Splitting megabytes into lines
// and building the document from them in one go holds the page for as long as it takes (seconds
// for a layout of millions of short lines); here each task splits and adds a slice of the text,
// and the page draws frames between them. The slices are cut anywhere: the document of two
// texts one after the other is the first one's with the second's appended, the line they meet
// on joined.
import { Text } from '@codemirror/state'

// Characters split per step, and the time one task may take before it lets the page draw.
const SLICE_CHARS = 1 << 15
const TASK_MS = 16

// The next step as a task of its own. In the program's web view through a message channel: a
// timer nested five deep waits at least 4 ms there, more than a step of a short slice takes, and
// a document of millions of lines takes hundreds of steps. Elsewhere (the interface's tests,
// whose clock is their own) a timer.
function nextTask(step: () => void): () => void {
  if (typeof window === 'undefined' || !window.webkit?.messageHandlers?.corvane) {
    const timer = setTimeout(step, 0)
    return () => clearTimeout(timer)
  }
  const channel = new MessageChannel()
  let cancelled = false
  channel.port1.onmessage = () => {
    channel.port1.close()
    if (!cancelled) step()
  }
  channel.port2.postMessage(null)
  return () => {
    cancelled = true
    channel.port1.close()
  }
}

// The document of the text that `pieces` make one after the other, from its character `from`
// on, given to `done` once made; the answer cancels it.
export function textInSlices(
  pieces: readonly string[],
  from: number,
  done: (doc: Text) => void,
): () => void {
  let doc: Text | null = null
  // The piece read and the place in it.
  let piece = 0
  let at = from
  const skip = () => {
    while (piece < pieces.length && at >= pieces[piece].length) at -= pieces[piece++].length
  }
  skip()
  let cancel = () => {}
  const task = () => {
    const started = performance.now()
    do {
      const text = pieces[piece]
      const to = Math.min(text.length, at + SLICE_CHARS)
      const part = Text.of(text.slice(at, to).split('\n'))
      doc = doc === null ? part : doc.append(part)
      at = to
      skip()
    } while (piece < pieces.length && performance.now() - started < TASK_MS)
    if (piece < pieces.length) cancel = nextTask(task)
    else done(doc!)
  }
  if (piece >= pieces.length) done(Text.empty)
  else cancel = nextTask(task)
  return () => cancel()
}
