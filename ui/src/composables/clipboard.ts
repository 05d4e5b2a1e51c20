// A copier with a timed mark, so a copy button can show that it was used. The mark is set only
// once the text is on the clipboard: a refused write is logged and leaves the mark as it was.
import { refAutoReset } from '@vueuse/core'
import { computed } from 'vue'
import { logger } from '../services/logger'

export type CopyKey = string | number | true

export function useClipboard(resetMs = 2000) {
  const copiedKey = refAutoReset<CopyKey | null>(null, resetMs)
  const copied = computed(() => copiedKey.value === true)

  async function copy(...args: [unknown] | [CopyKey, unknown]): Promise<void> {
    const [key, value] = args.length === 1 ? [true as CopyKey, args[0]] : args
    try {
      await navigator.clipboard.writeText(typeof value === 'string' ? value : String(value))
    } catch (error) {
      logger.warn('app', 'Clipboard write failed', error)
      return
    }
    copiedKey.value = key
  }

  return { copy, copied, copiedKey }
}
