import { describe, expect, it, vi } from 'vitest'

// A bridge whose events the test delivers by hand.
const bridge = vi.hoisted(() => {
  const listeners = new Map<string, ((event: { payload: unknown }) => void)[]>()
  return {
    listeners,
    deliver(name: string, payload: unknown) {
      for (const listener of listeners.get(name) ?? []) listener({ payload })
    },
    call: vi.fn<(operation: string, args?: Record<string, unknown>) => Promise<unknown>>(),
    listen: vi.fn(async (name: string, handler: (event: { payload: unknown }) => void) => {
      listeners.set(name, [...(listeners.get(name) ?? []), handler])
      return () =>
        listeners.set(
          name,
          (listeners.get(name) ?? []).filter((h) => h !== handler),
        )
    }),
  }
})
vi.mock('./bridge', () => bridge)

const { DOWNLOAD_EVENT, downloadAndInstall } = await import('./updater')

describe('downloadAndInstall', () => {
  it('passes on the reports of its own offer only, and stops listening when done', async () => {
    let finish: (value: unknown) => void = () => {}
    bridge.call.mockReturnValue(new Promise((resolve) => (finish = resolve)))
    const seen: unknown[] = []
    const update = {
      rid: 4,
      version: '0.12.0',
      currentVersion: '0.11.0',
      body: '',
      date: null,
      rawJson: null,
    }
    const done = downloadAndInstall(update, (event) => seen.push(event))
    await vi.waitFor(() =>
      expect(bridge.call).toHaveBeenCalledWith('updater.download_and_install', { rid: 4 }),
    )
    bridge.deliver(DOWNLOAD_EVENT, { rid: 4, event: 'Started', data: { contentLength: 10 } })
    bridge.deliver(DOWNLOAD_EVENT, { rid: 3, event: 'Progress', data: { chunkLength: 99 } })
    bridge.deliver(DOWNLOAD_EVENT, { rid: 4, event: 'Progress', data: { chunkLength: 10 } })
    finish(null)
    await done
    bridge.deliver(DOWNLOAD_EVENT, { rid: 4, event: 'Finished', data: {} })
    expect(seen).toEqual([
      { rid: 4, event: 'Started', data: { contentLength: 10 } },
      { rid: 4, event: 'Progress', data: { chunkLength: 10 } },
    ])
    expect(bridge.listeners.get(DOWNLOAD_EVENT)).toEqual([])
  })
})
