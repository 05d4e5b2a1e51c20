// The waits of the settings editors: a field is stored a moment after the last keystroke, and
// nothing is stored at all once a reset to defaults has been confirmed, so that no editor writes
// back what it held before the reset.
import { useSettingsResetStore } from '../stores/settingsReset'

export const SETTINGS_SAVE_DELAY_MS = 500

export interface SaveTimer {
  // Runs `save` once the delay has passed without another call; a later call replaces it.
  schedule(save: () => void): void
  cancel(): void
}

export function createSaveTimer(delayMs = SETTINGS_SAVE_DELAY_MS): SaveTimer {
  let timer: ReturnType<typeof setTimeout> | undefined
  return {
    schedule(save) {
      clearTimeout(timer)
      timer = setTimeout(() => {
        timer = undefined
        unlessResetting(save)
      }, delayMs)
    },
    cancel() {
      clearTimeout(timer)
      timer = undefined
    },
  }
}

// Runs a save unless a reset to defaults is under way.
export function unlessResetting(save: () => void): void {
  if (!useSettingsResetStore().resetting) save()
}
