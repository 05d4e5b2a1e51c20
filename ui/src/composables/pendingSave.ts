// A settings tab's save timing: typing saves after a pause, leaving a field or pressing a
// button saves at once, and what is still pending when the tab goes away is saved then. From
// the moment a reset to defaults is confirmed nothing is saved any more: a late save would
// write the old values back over the defaults.
import { useDebounceFn } from '@vueuse/core'
import { getCurrentInstance, onBeforeUnmount } from 'vue'
import { useSettingsResetStore } from '../stores/settingsReset'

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

// Runs a save unless a reset to defaults is under way.
export function unlessResetting(save: () => void): void {
  if (!useSettingsResetStore().resetting) save()
}

// `closing` is what a pending save does when the tab goes away (by default the same as
// `save`).
export function usePendingSave(
  save: () => void,
  closing: () => void = save,
  delayMs = SAVE_DELAY_MS,
): PendingSave {
  const afterPause = useDebounceFn(() => unlessResetting(save), delayMs)

  function now(): void {
    afterPause.cancel()
    unlessResetting(save)
  }

  if (getCurrentInstance()) {
    onBeforeUnmount(() => {
      if (!afterPause.isPending.value) return
      afterPause.cancel()
      unlessResetting(closing)
    })
  }

  return {
    later: () => void afterPause(),
    now,
    cancel: afterPause.cancel,
    pending: () => afterPause.isPending.value,
  }
}
