// The frame's side of an update: the state the overlay shows, the start of an installation for
// an available update, the retry after a failure (by itself after 5 s for a forced update) and
// the dismissal. One update is handled at a time: offers that come while one is handled are
// ignored.
import { computed, ref } from 'vue'
import { errorMessage } from '../services/logger'
import {
  checkForUpdate,
  installUpdate,
  type CheckResult,
  type ProgressReport,
} from '../services/update/updater'

export const FORCED_RETRY_MS = 5000

const initialProgress = (): ProgressReport => ({
  totalBytes: null,
  downloadedBytes: 0,
  finished: false,
})

export function useUpdateFlow() {
  const updateInProgress = ref(false)
  const updateProgress = ref<ProgressReport>(initialProgress())
  const updateError = ref<string | null>(null)
  const updateForced = ref(false)
  let retryTimer: ReturnType<typeof setTimeout> | null = null

  const overlayShown = computed(
    () =>
      updateInProgress.value &&
      (updateProgress.value.downloadedBytes > 0 || updateError.value !== null),
  )

  function cancelRetry(): void {
    if (retryTimer !== null) clearTimeout(retryTimer)
    retryTimer = null
  }

  async function run(result: CheckResult): Promise<void> {
    updateForced.value = result.forced
    updateError.value = null
    updateInProgress.value = true
    let began = false
    try {
      await installUpdate(result, (report) => {
        began = true
        updateProgress.value = report
      })
      if (!began) updateInProgress.value = false
    } catch (error) {
      updateError.value = errorMessage(error)
      if (result.forced) {
        cancelRetry()
        retryTimer = setTimeout(() => void retryUpdate(), FORCED_RETRY_MS)
      }
    }
  }

  function startUpdate(result: CheckResult): Promise<void> {
    if (updateInProgress.value) return Promise.resolve()
    return run(result)
  }

  async function retryUpdate(): Promise<void> {
    cancelRetry()
    updateError.value = null
    updateProgress.value = initialProgress()
    const result = await checkForUpdate(false)
    if (result?.available) await run(result)
    else updateInProgress.value = false
  }

  function dismissUpdate(): void {
    cancelRetry()
    updateInProgress.value = false
    updateError.value = null
    updateProgress.value = initialProgress()
  }

  return {
    updateInProgress,
    updateProgress,
    updateError,
    updateForced,
    overlayShown,
    startUpdate,
    retryUpdate,
    dismissUpdate,
    stop: cancelRetry,
  }
}
