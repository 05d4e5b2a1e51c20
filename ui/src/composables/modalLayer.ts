// Whether a modal dialog is open. While one is, the window's own keys stand aside: only the
// dialog's keys act, so that a shortcut cannot rescan, send or switch behind it.
import { onScopeDispose, ref, toValue, watch, type MaybeRefOrGetter } from 'vue'

const openDialogs = ref(0)

export function modalOpen(): boolean {
  return openDialogs.value > 0
}

// Counts the calling dialog as open while `shown` holds, and never after it is removed.
export function useModalLayer(shown: MaybeRefOrGetter<boolean> = true): void {
  let counted = false
  const count = (open: boolean) => {
    if (open === counted) return
    counted = open
    openDialogs.value += open ? 1 : -1
  }
  watch(() => toValue(shown), count, { immediate: true, flush: 'sync' })
  onScopeDispose(() => count(false))
}
