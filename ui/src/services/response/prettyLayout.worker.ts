// The worker that lays out long JSON answers (see prettyLayout.ts).
import { prettyJson, prettyJsonHead } from './prettyJson'
import type { LayoutAnswer, LayoutRequest } from './prettyLayout'

// Both answers to one request, in order: the first lines as soon as the parse has shown the text
// to be JSON, then the whole text, which takes up that parse.
export function answerLayout(request: LayoutRequest, post: (answer: LayoutAnswer) => void): void {
  const { id, text, headLines } = request
  post({ id, head: prettyJsonHead(text, headLines) })
  post({ id, whole: prettyJson(text) })
}

self.onmessage = (event: MessageEvent<LayoutRequest>) => {
  answerLayout(event.data, (answer) => self.postMessage(answer))
}
