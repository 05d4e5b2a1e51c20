// The filter bar of the response view: the expression runs 300 ms after the last keystroke, and
// a failure shows its text while the last good result stays on screen.
import { tryOnScopeDispose, useDebounceFn } from '@vueuse/core'
import { ref } from 'vue'
import type { FilterResult } from '../services/response/filterResult'

export const FILTER_DELAY_MS = 300

export function useFilterBar(run: (expression: string) => FilterResult, delayMs = FILTER_DELAY_MS) {
  const open = ref(false)
  const expression = ref('')
  const error = ref('')
  // Shown instead of the body while set.
  const result = ref<string | null>(null)

  function apply(): void {
    const trimmed = expression.value.trim()
    if (trimmed === '') {
      error.value = ''
      result.value = null
      return
    }
    const outcome = run(trimmed)
    if (!outcome.success) {
      error.value = outcome.error || 'Invalid expression'
      return
    }
    error.value = ''
    result.value = outcome.data ?? null
  }

  const applyAfterPause = useDebounceFn(apply, delayMs)
  const cancel = applyAfterPause.cancel

  function input(text: string): void {
    expression.value = text
    void applyAfterPause()
  }

  function clear(): void {
    cancel()
    expression.value = ''
    error.value = ''
    result.value = null
  }

  function close(): void {
    clear()
    open.value = false
  }

  tryOnScopeDispose(cancel)

  return { open, expression, error, result, input, clear, close, cancel }
}

export type FilterBar = ReturnType<typeof useFilterBar>
