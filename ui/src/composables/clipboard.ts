// A copier with a timed mark, so a copy button can show that it was used. The mark is set only
// once the text is on the clipboard: a refused write is logged and leaves the mark as it was.
import { refAutoReset } from '@vueuse/core'
import { computed } from 'vue'
import { logger, type LogTag } from '../services/logger'

export type CopyKey = string | number | true

// The log line of a refused write: its tag and its text.
export interface CopyRefusal {
  tag: LogTag
  message: string
}

const REFUSED: CopyRefusal = { tag: 'app', message: 'Clipboard write failed' }

export function useClipboard(resetMs = 2000, refused: CopyRefusal = REFUSED) {
  const copiedKey = refAutoReset<CopyKey | null>(null, resetMs)
  const copied = computed(() => copiedKey.value === true)

  async function copy(...args: [unknown] | [CopyKey, unknown]): Promise<void> {
    const [key, value] = args.length === 1 ? [true as CopyKey, args[0]] : args
    try {
      await navigator.clipboard.writeText(typeof value === 'string' ? value : String(value))
    } catch (error) {
      logger.warn(refused.tag, refused.message, error)
      return
    }
    copiedKey.value = key
  }

  return { copy, copied, copiedKey }
}
