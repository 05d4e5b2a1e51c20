// The shortcut settings: which combinations can be recorded, the fixed ones shown beside them,
// how a combination is shown, and what one key press does to a recording.
import type { ShortcutSettings } from '../constants'
import { FIXED_SHORTCUTS as FIXED, keyName, type KeyLike } from '../window/shortcuts'

export type ShortcutId = keyof ShortcutSettings

export const CONFIGURABLE_SHORTCUTS: readonly { id: ShortcutId; label: string }[] = [
  { id: 'send_request', label: 'Send Request' },
  { id: 'focus_filter', label: 'Focus Route Filter' },
  { id: 'open_settings', label: 'Open Settings' },
]

// In the order the window's table declares them.
export const FIXED_SHORTCUTS: readonly { label: string; combination: string }[] =
  Object.values(FIXED)

export function tabDigitsShortcut(isMac: boolean): string {
  return `${isMac ? '⌘' : 'Ctrl+'}1–8`
}

const MAC_TOKENS: Record<string, string> = {
  mod: '⌘',
  shift: '⇧',
  alt: '⌥',
  enter: '↩',
  comma: ',',
  plus: '+',
  space: 'Space',
}
const OTHER_TOKENS: Record<string, string> = {
  mod: 'Ctrl',
  shift: 'Shift',
  alt: 'Alt',
  enter: 'Enter',
  comma: ',',
  plus: '+',
  space: 'Space',
}

export function formatShortcut(combination: string, isMac: boolean): string {
  const names = isMac ? MAC_TOKENS : OTHER_TOKENS
  const shown = combination.split('+').map((token) => names[token] ?? token.toUpperCase())
  return shown.join(isMac ? '' : '+')
}

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta'])

// The combination a key press records, or null for a modifier pressed alone.
export function recordedCombination(event: KeyLike): string | null {
  if (MODIFIER_KEYS.has(event.key)) return null
  const parts: string[] = []
  if (event.metaKey || event.ctrlKey) parts.push('mod')
  if (event.shiftKey) parts.push('shift')
  if (event.altKey) parts.push('alt')
  parts.push(keyName(event.key))
  return parts.join('+')
}

export interface RecordingOutcome {
  // Whether the key is the recorder's alone (no other listener sees it).
  swallow: boolean
  // The recording target after this key.
  target: ShortcutId | null
  // The three combinations to store, when this key ended the recording.
  store: ShortcutSettings | null
}

export function recordKey(
  target: ShortcutId | null,
  event: KeyLike,
  current: ShortcutSettings,
): RecordingOutcome {
  if (target === null) return { swallow: false, target: null, store: null }
  const combination = recordedCombination(event)
  if (combination === null) return { swallow: true, target, store: null }
  const store: ShortcutSettings = {
    send_request: current.send_request,
    focus_filter: current.focus_filter,
    open_settings: current.open_settings,
  }
  store[target] = combination
  return { swallow: true, target: null, store }
}
