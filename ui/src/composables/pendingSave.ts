// A settings tab's save timing: typing saves after a pause, leaving a field or pressing a
// button saves at once, and what is still pending when the tab goes away is saved then. From
// the moment a reset to defaults is confirmed nothing is saved any more: a late save would
// write the old values back over the defaults.
import { getCurrentInstance, onBeforeUnmount } from 'vue'
import { isSettingsResetting } from '../services/settingsReset'

export const SAVE_DELAY_MS = 500

export interface PendingSave {
  // Saves after the pause, restarting it.
  later(): void
  // Cancels the pause and saves.
  now(): void
  // Cancels the pause without saving.
  cancel(): void
  // Whether a save waits for its pause to end.
  pending(): boolean
}

// `closing` is what a pending save does when the tab goes away (by default the same as
// `save`).
export function usePendingSave(save: () => void, closing: () => void = save, delayMs = SAVE_DELAY_MS): PendingSave {
  let timer: ReturnType<typeof setTimeout> | undefined

  function cancel(): void {
    clearTimeout(timer)
    timer = undefined
  }

  function run(action: () => void = save): void {
    if (!isSettingsResetting()) action()
  }

  function later(): void {
    cancel()
    timer = setTimeout(() => {
      timer = undefined
      run()
    }, delayMs)
  }

  function now(): void {
    cancel()
    run()
  }

  if (getCurrentInstance()) {
    onBeforeUnmount(() => {
      if (timer === undefined) return
      cancel()
      run(closing)
    })
  }

  return { later, now, cancel, pending: () => timer !== undefined }
}
