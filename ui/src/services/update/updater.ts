// The update check: asks the host's updater for a newer version, decides whether it is forced,
// offers it, downloads and installs it with progress reports and relaunches the program.
import { getVersion } from '../../host/app'
import { ask, message } from '../../host/dialog'
import { relaunch } from '../../host/process'
import { check, downloadAndInstall, type Update } from '../../host/updater'
import { errorMessage, logger } from '../logger'

export type { Update }

export interface CheckResult {
  available: boolean
  update: Update | null
  forced: boolean
  version: string
  notes: string
}

export interface ProgressReport {
  totalBytes: number | null
  downloadedBytes: number
  finished: boolean
}

export const HOURLY_CHECK_MS = 3_600_000
const TITLE = 'Corvane'

const noUpdate = (): CheckResult => ({
  available: false,
  update: null,
  forced: false,
  version: '',
  notes: '',
})

// Negative, zero or positive as `a` is lower, equal or higher. A part that is not a number
// leaves the comparison undecided: NaN, which is neither below, above nor equal to 0.
export function compareVersions(a: string, b: string): number {
  const parts = (version: string) =>
    version
      .replace(/^v/, '')
      .split('.')
      .map((part) => (/^\d+$/.test(part) ? Number(part) : NaN))
  const left = parts(a)
  const right = parts(b)
  if ([...left, ...right].some(Number.isNaN)) return NaN
  for (let i = 0; i < Math.max(left.length, right.length); i++) {
    const difference = (left[i] ?? 0) - (right[i] ?? 0)
    if (difference !== 0) return difference
  }
  return 0
}

export function isForcedUpdate(update: Pick<Update, 'rawJson'>, runningVersion: string): boolean {
  const raw = update.rawJson
  if (!raw || typeof raw !== 'object') return false
  if (raw.force === true) return true
  if (typeof raw.min_version === 'string')
    return compareVersions(runningVersion, raw.min_version) < 0
  return false
}

// The page's update checks: whether one runs (a second one meanwhile answers none) and the
// hourly timer, one of each for the page.
export const updateChecks: { running: boolean; hourly: ReturnType<typeof setInterval> | null } = {
  running: false,
  hourly: null,
}

// None while another check runs or when the check failed.
export async function checkForUpdate(interactive = false): Promise<CheckResult | null> {
  if (updateChecks.running) return null
  updateChecks.running = true
  try {
    const update = await check()
    const running = update ? await getVersion() : ''
    // Whatever the answer says about forcing, a version not above the running one is no update.
    if (!update || !(compareVersions(update.version, running) > 0)) {
      if (interactive)
        await message('You are on the latest version.', { title: TITLE, kind: 'info' })
      return noUpdate()
    }
    return {
      available: true,
      update,
      forced: isForcedUpdate(update, running),
      version: update.version,
      notes: update.body ?? '',
    }
  } catch (error) {
    if (interactive) {
      await message(`Could not check for updates: ${errorMessage(error)}`, {
        title: TITLE,
        kind: 'error',
      }).catch(() => {})
    }
    logger.error('updater', 'Update check failed', error)
    return null
  } finally {
    updateChecks.running = false
  }
}

// Returns when the user declines. A successful installation relaunches the program and never
// returns; a failure is passed on.
export async function installUpdate(
  result: CheckResult,
  onProgress: (report: ProgressReport) => void,
): Promise<void> {
  const update = result.update
  if (!update) return
  if (result.forced) {
    await message(
      `A critical update to version ${result.version} is required.\n\n${result.notes}`,
      {
        title: `${TITLE} — Update Required`,
        kind: 'info',
      },
    )
  } else {
    const accepted = await ask(
      `Version ${result.version} is available.\n\n${result.notes}\n\nWould you like to update now?`,
      {
        title: `${TITLE} — Update Available`,
        kind: 'info',
        okLabel: 'Update',
        cancelLabel: 'Later',
      },
    )
    if (!accepted) return
  }
  try {
    let downloadedBytes = 0
    let totalBytes: number | null = null
    await downloadAndInstall(update, (event) => {
      switch (event.event) {
        case 'Started':
          totalBytes = event.data.contentLength ?? null
          onProgress({ totalBytes, downloadedBytes, finished: false })
          break
        case 'Progress':
          downloadedBytes += event.data.chunkLength
          onProgress({ totalBytes, downloadedBytes, finished: false })
          break
        case 'Finished':
          onProgress({ totalBytes, downloadedBytes, finished: true })
          break
      }
    })
    logger.info('updater', `Updated to version ${result.version}, relaunching`)
    await relaunch()
  } catch (error) {
    logger.error('updater', 'Download/install failed', error)
    throw error
  }
  // The program ends with the relaunch.
  await new Promise<never>(() => {})
}

export function stopHourlyUpdateCheck(): void {
  if (updateChecks.hourly !== null) clearInterval(updateChecks.hourly)
  updateChecks.hourly = null
}

export function startHourlyUpdateCheck(onAvailable: (result: CheckResult) => void): () => void {
  stopHourlyUpdateCheck()
  updateChecks.hourly = setInterval(() => {
    void checkForUpdate(false).then((result) => {
      if (result?.available) onAvailable(result)
    })
  }, HOURLY_CHECK_MS)
  return stopHourlyUpdateCheck
}
