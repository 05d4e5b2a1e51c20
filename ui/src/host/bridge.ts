// The one place that speaks to the native side. The page posts one message per call to the
// script message handler `corvane`; the native side answers each call once through
// `window.__corvane.settle(id, ok, value)` and delivers events through
// `window.__corvane.event(name, payload)`. A long text answer may come in pieces first, each
// through `window.__corvane.piece(id, text)`: the answer is those pieces and the settled text.
//
// Every frame inside the page can reach that handler, so each message carries the secret of this
// page load. The host hands it to the top frame alone, before any script of the page runs; this
// module is the first of the page's own to run, takes it and leaves nothing behind.

type Settle = {
  resolve: (value: unknown) => void
  reject: (reason: unknown) => void
  pieces?: string[]
}
type Listener = (event: { event: string; payload: unknown }) => void

interface NativeChannel {
  postMessage(message: string): void
}

interface PageHooks {
  settle(id: number, ok: boolean, value: unknown): void
  piece(id: number, text: string): void
  event(name: string, payload: unknown): void
  // Only when the host runs under automation: its driver calls the way the page does, and can
  // tell when the page has no call in flight (a test that writes the database behind the page's
  // back waits for the page's own writes to land first).
  call?: typeof call
  callsInFlight?: () => number
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { corvane?: NativeChannel } }
    __corvane?: PageHooks
    __corvaneSecret?: string
  }
}

function takeSecret(): string | undefined {
  const secret = window.__corvaneSecret
  delete window.__corvaneSecret
  return typeof secret === 'string' ? secret : undefined
}

const secret = takeSecret()

const pending = new Map<number, Settle>()
const listeners = new Map<string, Map<number, Listener>>()
let nextId = 1

function deliver(name: string, payload: unknown): void {
  for (const listener of [...(listeners.get(name)?.values() ?? [])]) {
    try {
      listener({ event: name, payload })
    } catch (error) {
      console.error(error)
    }
  }
}

const hooks: PageHooks = {
  settle(id, ok, value) {
    const call = pending.get(id)
    if (!call) return
    pending.delete(id)
    if (!ok) call.reject(value)
    else if (!call.pieces) call.resolve(value)
    else {
      // Joined in one step: a join followed by "+" makes a rope of the long text, which the
      // engine copies whole again the first time the text is read.
      call.pieces.push(String(value))
      call.resolve(call.pieces.join(''))
    }
  },
  piece(id, text) {
    const call = pending.get(id)
    if (call) (call.pieces ??= []).push(text)
  },
  event: deliver,
}
window.__corvane = hooks

function channel(): NativeChannel {
  const handler = window.webkit?.messageHandlers?.corvane
  if (!handler) throw new Error('The native bridge is not available')
  return handler
}

// Commands go by their bare name (`scan_project`); facility operations by
// "facility.operation" (`sql.execute`). Rejections carry the native error text.
export function call<T>(operation: string, args: Record<string, unknown> = {}): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const id = nextId++
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject })
    try {
      channel().postMessage(JSON.stringify({ id, operation, args, secret }))
    } catch (error) {
      pending.delete(id)
      reject(error instanceof Error ? error.message : String(error))
    }
  })
}

if (window.__corvaneHost?.automation) {
  hooks.call = call
  hooks.callsInFlight = () => pending.size
}

export type UnlistenFn = () => void

export async function listen<T>(
  name: string,
  handler: (event: { event: string; payload: T }) => void,
): Promise<UnlistenFn> {
  const id = nextId++
  let forName = listeners.get(name)
  if (!forName) listeners.set(name, (forName = new Map()))
  forName.set(id, handler as Listener)
  // Native events reach every page; the subscription itself stays on this side.
  return () => {
    forName?.delete(id)
  }
}

// Reaches every window's listeners, this page's own included.
export async function emit(name: string, payload: unknown = null): Promise<void> {
  await call('event.emit', { event: name, payload })
}
