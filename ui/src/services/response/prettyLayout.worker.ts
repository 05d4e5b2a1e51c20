// The worker that lays out long JSON answers (see prettyLayout.ts).
import { prettyJson, prettyJsonHead } from './prettyJson'
import type { LayoutAnswer, LayoutRequest } from './prettyLayout'

// Characters of the pretty text in one answer.
export const PIECE_CHARS = 1 << 20

// The answers to one request, in order: the first lines as soon as the parse has shown the text
// to be JSON, then the whole text, which takes up that parse, in pieces.
export function answerLayout(request: LayoutRequest, post: (answer: LayoutAnswer) => void): void {
  const { id, text, headLines } = request
  post({ id, head: prettyJsonHead(text, headLines) })
  const whole = prettyJson(text)
  for (let at = 0; ; at += PIECE_CHARS) {
    const last = at + PIECE_CHARS >= whole.length
    post({ id, piece: whole.slice(at, at + PIECE_CHARS), last })
    if (last) return
  }
}

self.onmessage = (event: MessageEvent<LayoutRequest>) => {
  answerLayout(event.data, (answer) => self.postMessage(answer))
}
