// Keyboard combinations ("mod+shift+s") and the order in which the window-wide key handler
// tries them. The decision is pure so that its order can be checked without a window.
import type { ShortcutSettings } from '../constants'

export interface KeyLike {
  key: string
  ctrlKey: boolean
  metaKey: boolean
  shiftKey: boolean
  altKey: boolean
  defaultPrevented?: boolean
}

// The "+" key and the space bar get names of their own: "+" joins the parts of a combination
// and a blank would not survive as its last part.
const KEY_NAMES: Record<string, string> = { ',': 'comma', '+': 'plus', ' ': 'space' }

// The platform's modifier key, the one combinations write as "mod".
export function platformModifierKey(isMac: boolean): 'Meta' | 'Control' {
  return isMac ? 'Meta' : 'Control'
}

export function keyName(key: string): string {
  const lower = key.toLowerCase()
  return KEY_NAMES[lower] ?? lower
}

export function matchesShortcut(event: KeyLike, combination: string): boolean {
  let mod = false
  let shift = false
  let alt = false
  let key: string | undefined
  for (const part of combination.split('+')) {
    if (part === 'mod') mod = true
    else if (part === 'shift') shift = true
    else if (part === 'alt') alt = true
    else if (key === undefined && part !== '') key = part
  }
  if (key === undefined) return false
  const modHeld = event.ctrlKey || event.metaKey
  if (mod !== modHeld) return false
  if (shift !== event.shiftKey || alt !== event.altKey) return false
  return keyName(event.key) === key
}

// The shortcuts no setting changes, as the shortcut settings list them, in their order. Closing
// the settings and switching environments are decided by rules of their own in decideGlobalKey
// (either modifier closes, Escape too; the brackets take the platform's modifier alone): their
// combinations here are the ones shown.
export const FIXED_SHORTCUTS = {
  syncRoutes: { label: 'Sync Routes', combination: 'mod+shift+s' },
  quickview: { label: 'Route Quick View', combination: 'mod+shift+v' },
  previousEnvironment: { label: 'Previous Environment', combination: 'mod+[' },
  nextEnvironment: { label: 'Next Environment', combination: 'mod+]' },
  openAbout: { label: 'Open About', combination: 'mod+shift+a' },
  closeSettings: { label: 'Close Settings', combination: 'mod+w' },
} as const satisfies Record<string, { label: string; combination: string }>

export interface KeyContext {
  isMac: boolean
  updateInProgress: boolean
  settingsOpen: boolean
  environmentCount: number
  activeIndex: number
  shortcuts: ShortcutSettings
  hasActiveProject: boolean
  scanning: boolean
  hasSelectedRoute: boolean
  safetyConfirmShowing: boolean
  sending: boolean
  // A modal dialog is open: its own keys are the only ones that act.
  modalOpen: boolean
}

export type KeyAction =
  | { type: 'closeSettings' }
  | { type: 'setEnvironment'; index: number }
  | { type: 'openSettings'; tab?: 'about' }
  | { type: 'toast'; message: string }
  | { type: 'focusFilter' }
  | { type: 'rescan' }
  | { type: 'toggleQuickview' }
  | { type: 'sendRequest' }

export interface KeyDecision {
  modifierHeld: boolean
  preventDefault: boolean
  action: KeyAction | null
}

export const QUICKVIEW_SHORTCUT = FIXED_SHORTCUTS.quickview.combination

export const SELECT_PROJECT_FIRST = 'Select a project first to access settings.'

export function decideGlobalKey(event: KeyLike, ctx: KeyContext): KeyDecision {
  const decision: KeyDecision = { modifierHeld: false, preventDefault: false, action: null }
  if (ctx.updateInProgress) return decision
  if (event.key === platformModifierKey(ctx.isMac)) decision.modifierHeld = true
  // A key an inner editor or recorder has already handled is theirs alone.
  if (event.defaultPrevented || ctx.modalOpen) return decision

  const handled = (action: KeyAction | null): KeyDecision => ({
    ...decision,
    preventDefault: true,
    action,
  })
  const key = keyName(event.key)

  if (ctx.settingsOpen && (event.ctrlKey || event.metaKey) && key === 'w') {
    return handled({ type: 'closeSettings' })
  }
  if (
    ctx.settingsOpen &&
    key === 'escape' &&
    !event.ctrlKey &&
    !event.metaKey &&
    !event.shiftKey &&
    !event.altKey
  ) {
    return handled({ type: 'closeSettings' })
  }
  const primaryOnly = ctx.isMac ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey
  if (
    !ctx.settingsOpen &&
    ctx.environmentCount > 1 &&
    primaryOnly &&
    (key === '[' || key === ']')
  ) {
    const n = ctx.environmentCount
    const index = key === '[' ? (ctx.activeIndex - 1 + n) % n : (ctx.activeIndex + 1) % n
    return handled({ type: 'setEnvironment', index })
  }
  if (matchesShortcut(event, ctx.shortcuts.open_settings)) {
    return handled(
      ctx.hasActiveProject
        ? { type: 'openSettings' }
        : { type: 'toast', message: SELECT_PROJECT_FIRST },
    )
  }
  if (matchesShortcut(event, ctx.shortcuts.focus_filter)) return handled({ type: 'focusFilter' })
  if (matchesShortcut(event, FIXED_SHORTCUTS.syncRoutes.combination)) {
    if (!ctx.hasActiveProject) return handled(null)
    if (ctx.scanning) return handled({ type: 'toast', message: 'Route sync already in progress.' })
    return handled({ type: 'rescan' })
  }
  if (matchesShortcut(event, QUICKVIEW_SHORTCUT)) {
    if (!ctx.hasSelectedRoute)
      return handled({ type: 'toast', message: 'Select a route first to use Quick View.' })
    return handled({ type: 'toggleQuickview' })
  }
  if (matchesShortcut(event, FIXED_SHORTCUTS.openAbout.combination)) {
    return handled(ctx.hasActiveProject ? { type: 'openSettings', tab: 'about' } : null)
  }
  if (matchesShortcut(event, ctx.shortcuts.send_request)) {
    const canSend = !ctx.safetyConfirmShowing && ctx.hasSelectedRoute && !ctx.sending
    return handled(canSend ? { type: 'sendRequest' } : null)
  }
  return decision
}
