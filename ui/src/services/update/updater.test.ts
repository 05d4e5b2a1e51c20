import { beforeEach, describe, expect, it, vi } from 'vitest'
import { calls, handle, logged, resetHost } from '../../../tests/fakeHost'
import type { DownloadEvent, Update } from '../../host/updater'

vi.mock('../../host/bridge', async () => (await import('../../../tests/fakeHost')).bridgeModule)

// The host's updater, driven by each test.
const host = vi.hoisted(() => ({
  check: vi.fn<() => Promise<unknown>>(),
  downloadAndInstall:
    vi.fn<(update: unknown, onEvent: (event: unknown) => void) => Promise<void>>(),
}))
vi.mock('../../host/updater', () => host)

const {
  checkForUpdate,
  compareVersions,
  HOURLY_CHECK_MS,
  installUpdate,
  isForcedUpdate,
  startHourlyUpdateCheck,
  stopHourlyUpdateCheck,
  updateChecks,
} = await import('./updater')

function offer(version: string, rawJson: Record<string, unknown> | null = {}): Update {
  return { rid: 1, version, currentVersion: '0.11.0', body: 'Faster scans', date: null, rawJson }
}

beforeEach(() => {
  resetHost()
  host.check.mockReset()
  host.downloadAndInstall.mockReset()
  handle('app.version', () => '0.11.0')
  handle('dialog.message', () => null)
  handle('process.restart', () => null)
})

describe('compareVersions', () => {
  it.each([
    ['v1.2', '1.2.0', 0],
    ['0.11.0', '0.12.0', -1],
    ['1.10.0', '1.9.0', 1],
    ['2', '1.99.99', 1],
    ['0.11.0', 'v0.11.0', 0],
  ])('%s against %s', (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign)
  })

  it.each([
    ['1.x', '1.0'],
    ['0.12.0-beta', '0.11.0'],
    ['', '0.1'],
  ])('%s against %s is neither lower nor higher nor equal', (a, b) => {
    const order = compareVersions(a, b)
    expect([order < 0, order > 0, order === 0]).toEqual([false, false, false])
  })
})

describe('isForcedUpdate', () => {
  it.each<[string, Record<string, unknown> | null, boolean]>([
    ['no raw answer', null, false],
    ['force true', { force: true }, true],
    ['force as text', { force: 'true' }, false],
    ['minimum above running', { min_version: '0.12.0' }, true],
    ['minimum equal to running', { min_version: '0.11.0' }, false],
    ['force false, no minimum', { force: false }, false],
    ['minimum not a text', { min_version: 12 }, false],
  ])('%s', (_, raw, forced) => {
    expect(isForcedUpdate(offer('0.12.0', raw), '0.11.0')).toBe(forced)
  })
})

describe('checkForUpdate', () => {
  it('answers a newer version with its notes and whether it is forced', async () => {
    host.check.mockResolvedValue(offer('0.12.0', { min_version: '0.12.0' }))
    expect(await checkForUpdate()).toMatchObject({
      available: true,
      forced: true,
      version: '0.12.0',
      notes: 'Faster scans',
    })
  })

  it.each<[string, Update]>([
    ['a forced offer of the running version', offer('0.11.0', { force: true })],
    [
      'an older version with a minimum above the running one',
      offer('0.10.0', { min_version: '0.12.0' }),
    ],
    ['a version that is not a number', offer('next', { force: true })],
  ])('never offers %s', async (_, update) => {
    host.check.mockResolvedValue(update)
    expect(await checkForUpdate()).toEqual({
      available: false,
      update: null,
      forced: false,
      version: '',
      notes: '',
    })
  })

  it('tells an interactive user that there is no update; a silent check shows nothing', async () => {
    host.check.mockResolvedValue(null)
    await checkForUpdate(false)
    expect(calls.filter((c) => c.operation === 'dialog.message')).toEqual([])
    await checkForUpdate(true)
    expect(calls.filter((c) => c.operation === 'dialog.message').map((c) => c.args)).toEqual([
      { message: 'You are on the latest version.', title: 'Corvane', kind: 'info' },
    ])
  })

  it('logs a failed check, shows it only when interactive, and answers none', async () => {
    host.check.mockRejectedValue('No update service is configured')
    expect(await checkForUpdate(false)).toBeNull()
    expect(await checkForUpdate(true)).toBeNull()
    expect(calls.filter((c) => c.operation === 'dialog.message').map((c) => c.args)).toEqual([
      {
        message: 'Could not check for updates: No update service is configured',
        title: 'Corvane',
        kind: 'error',
      },
    ])
    expect(logged('updater', 'ERROR')).toEqual([
      'Update check failed | No update service is configured',
      'Update check failed | No update service is configured',
    ])
  })

  it('answers none at once while another check runs', async () => {
    let answer: (value: Update | null) => void = () => {}
    host.check.mockReturnValue(new Promise((resolve) => (answer = resolve)))
    const first = checkForUpdate()
    expect(await checkForUpdate(true)).toBeNull()
    answer(null)
    expect((await first)?.available).toBe(false)
    expect(host.check).toHaveBeenCalledTimes(1)
  })
})

describe('the hourly check', () => {
  // Each case: how often the check is started before the hours pass, and whether it is stopped.
  it.each<[string, number, boolean, number]>([
    ['started once: one check an hour', 1, false, 2],
    ['started again: still one check an hour', 3, false, 2],
    ['stopped: no check', 1, true, 0],
  ])('%s', async (_label, starts, stopped, checks) => {
    vi.useFakeTimers()
    try {
      host.check.mockResolvedValue(offer('0.12.0'))
      const offered: string[] = []
      for (let i = 0; i < starts; i++)
        startHourlyUpdateCheck((result) => offered.push(result.version))
      if (stopped) stopHourlyUpdateCheck()
      await vi.advanceTimersByTimeAsync(2 * HOURLY_CHECK_MS)
      await vi.waitFor(() =>
        expect([updateChecks.running, offered]).toEqual([false, Array(checks).fill('0.12.0')]),
      )
      expect(host.check).toHaveBeenCalledTimes(checks)
      expect(updateChecks.hourly === null).toBe(stopped)
    } finally {
      stopHourlyUpdateCheck()
      vi.useRealTimers()
    }
  })
})

describe('installUpdate', () => {
  const available = (forced: boolean) => ({
    available: true,
    update: offer('0.12.0'),
    forced,
    version: '0.12.0',
    notes: 'Faster scans',
  })

  it('"Later" returns without a download', async () => {
    handle('dialog.ask', () => false)
    const reports: unknown[] = []
    await installUpdate(available(false), (r) => reports.push(r))
    expect(calls.find((c) => c.operation === 'dialog.ask')?.args).toEqual({
      message: 'Version 0.12.0 is available.\n\nFaster scans\n\nWould you like to update now?',
      title: 'Corvane — Update Available',
      kind: 'info',
      okLabel: 'Update',
      cancelLabel: 'Later',
    })
    expect(host.downloadAndInstall).not.toHaveBeenCalled()
    expect(reports).toEqual([])
  })

  it('reports each download event, then logs and relaunches', async () => {
    const events: DownloadEvent[] = [
      { event: 'Started', data: { contentLength: null } },
      { event: 'Progress', data: { chunkLength: 1000 } },
      { event: 'Progress', data: { chunkLength: 536 } },
      { event: 'Finished', data: {} },
    ]
    host.downloadAndInstall.mockImplementation(async (_, onEvent) => events.forEach(onEvent))
    const reports: unknown[] = []
    void installUpdate(available(true), (r) => reports.push(r))
    await vi.waitFor(() => expect(calls.some((c) => c.operation === 'process.restart')).toBe(true))
    expect(calls.find((c) => c.operation === 'dialog.message')?.args).toEqual({
      message: 'A critical update to version 0.12.0 is required.\n\nFaster scans',
      title: 'Corvane — Update Required',
      kind: 'info',
    })
    expect(reports).toEqual([
      { totalBytes: null, downloadedBytes: 0, finished: false },
      { totalBytes: null, downloadedBytes: 1000, finished: false },
      { totalBytes: null, downloadedBytes: 1536, finished: false },
      { totalBytes: null, downloadedBytes: 1536, finished: true },
    ])
    expect(logged('updater')).toEqual(['Updated to version 0.12.0, relaunching'])
  })

  it('logs a failed installation and passes it on', async () => {
    host.downloadAndInstall.mockRejectedValue('Update rejected: Signature made with another key')
    handle('dialog.ask', () => true)
    await expect(installUpdate(available(false), () => {})).rejects.toBe(
      'Update rejected: Signature made with another key',
    )
    expect(logged('updater', 'ERROR')).toEqual([
      'Download/install failed | Update rejected: Signature made with another key',
    ])
    expect(calls.some((c) => c.operation === 'process.restart')).toBe(false)
  })
})
