// A copier with a timed mark, so a copy button can show that it was used.
import { computed, ref } from 'vue'
import { logger } from '../services/logger'

export type CopyKey = string | number | true

export function useClipboard(resetMs = 2000) {
  const copiedKey = ref<CopyKey | null>(null)
  const copied = computed(() => copiedKey.value === true)
  let timer: ReturnType<typeof setTimeout> | undefined

  async function copy(...args: [unknown] | [CopyKey, unknown]): Promise<void> {
    const [key, value] = args.length === 1 ? [true as CopyKey, args[0]] : args
    try {
      await navigator.clipboard.writeText(typeof value === 'string' ? value : String(value))
    } catch (error) {
      logger.warn('app', 'Clipboard write failed', error)
      return
    }
    copiedKey.value = key
    clearTimeout(timer)
    timer = setTimeout(() => {
      copiedKey.value = null
    }, resetMs)
  }

  return { copy, copied, copiedKey }
}
