import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { CheckResult, ProgressReport } from '../services/update/updater'

const updater = vi.hoisted(() => ({
  checkForUpdate: vi.fn<(interactive?: boolean) => Promise<unknown>>(),
  installUpdate:
    vi.fn<(result: unknown, onProgress: (report: ProgressReport) => void) => Promise<void>>(),
}))
vi.mock('../services/update/updater', () => updater)

const { useUpdateFlow, FORCED_RETRY_MS } = await import('./updateFlow')

const result = (forced: boolean, version = '0.12.0'): CheckResult => ({
  available: true,
  update: { rid: 1, version, currentVersion: '0.11.0', body: '', date: null, rawJson: {} },
  forced,
  version,
  notes: '',
})

beforeEach(() => {
  updater.checkForUpdate.mockReset()
  updater.installUpdate.mockReset()
})
afterEach(() => vi.useRealTimers())

describe('update flow', () => {
  it('clears the lock when the user chooses "Later"', async () => {
    updater.installUpdate.mockResolvedValue(undefined)
    const flow = useUpdateFlow()
    const running = flow.startUpdate(result(false))
    expect(flow.updateInProgress.value).toBe(true)
    await running
    expect(flow.updateInProgress.value).toBe(false)
    expect(flow.overlayShown.value).toBe(false)
  })

  it('ignores offers while an update is handled', async () => {
    updater.installUpdate.mockReturnValue(new Promise(() => {}))
    const flow = useUpdateFlow()
    void flow.startUpdate(result(false))
    void flow.startUpdate(result(true, '0.13.0'))
    expect(updater.installUpdate).toHaveBeenCalledTimes(1)
    expect(flow.updateForced.value).toBe(false)
  })

  it('shows the overlay only once bytes arrive, and keeps the lock after the download began', async () => {
    let report: (r: ProgressReport) => void = () => {}
    updater.installUpdate.mockImplementation((_, onProgress) => {
      report = onProgress
      return new Promise(() => {})
    })
    const flow = useUpdateFlow()
    void flow.startUpdate(result(false))
    report({ totalBytes: 2048, downloadedBytes: 0, finished: false })
    expect(flow.overlayShown.value).toBe(false)
    report({ totalBytes: 2048, downloadedBytes: 1024, finished: false })
    expect(flow.overlayShown.value).toBe(true)
    expect(flow.updateProgress.value.downloadedBytes).toBe(1024)
  })

  it('retries a failed forced update by itself after 5 s, with a fresh check', async () => {
    vi.useFakeTimers()
    updater.installUpdate.mockRejectedValueOnce('Update download failed: the server answered 503')
    updater.installUpdate.mockReturnValueOnce(new Promise(() => {}))
    updater.checkForUpdate.mockResolvedValue(result(true))
    const flow = useUpdateFlow()
    await flow.startUpdate(result(true))
    expect(flow.updateError.value).toBe('Update download failed: the server answered 503')
    expect(flow.overlayShown.value).toBe(true)
    await vi.advanceTimersByTimeAsync(FORCED_RETRY_MS - 1)
    expect(updater.checkForUpdate).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(updater.checkForUpdate).toHaveBeenCalledWith(false)
    expect(updater.installUpdate).toHaveBeenCalledTimes(2)
    expect(flow.updateError.value).toBeNull()
  })

  it('leaves a failed optional update to the user, who may dismiss it', async () => {
    vi.useFakeTimers()
    updater.installUpdate.mockRejectedValue('Update rejected')
    const flow = useUpdateFlow()
    await flow.startUpdate(result(false))
    await vi.advanceTimersByTimeAsync(FORCED_RETRY_MS * 2)
    expect(updater.checkForUpdate).not.toHaveBeenCalled()
    flow.dismissUpdate()
    expect([flow.updateInProgress.value, flow.updateError.value, flow.overlayShown.value]).toEqual([
      false,
      null,
      false,
    ])
  })

  it('a retry that finds no update any more ends the flow', async () => {
    updater.installUpdate.mockRejectedValue('failed')
    updater.checkForUpdate.mockResolvedValue({
      available: false,
      update: null,
      forced: false,
      version: '',
      notes: '',
    })
    const flow = useUpdateFlow()
    await flow.startUpdate(result(false))
    await flow.retryUpdate()
    expect(flow.updateInProgress.value).toBe(false)
    expect(updater.installUpdate).toHaveBeenCalledTimes(1)
  })
})
