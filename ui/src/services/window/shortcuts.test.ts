import { describe, expect, it } from 'vitest'
import { DEFAULT_SHORTCUTS } from '../constants'
import { decideGlobalKey, matchesShortcut, type KeyContext, type KeyLike } from './shortcuts'

// "ctrl+shift+S" style description of a key press.
function press(spec: string, extra: Partial<KeyLike> = {}): KeyLike {
  const parts = spec.split('+')
  const key = parts.pop() ?? ''
  return {
    key: key === 'plus' ? '+' : key,
    ctrlKey: parts.includes('ctrl'),
    metaKey: parts.includes('meta'),
    shiftKey: parts.includes('shift'),
    altKey: parts.includes('alt'),
    ...extra,
  }
}

describe('matchesShortcut', () => {
  it.each([
    ['ctrl+shift+S', 'mod+shift+s', true],
    ['meta+shift+S', 'mod+shift+s', true],
    ['ctrl+S', 'mod+shift+s', false],
    ['ctrl+shift+alt+S', 'mod+shift+s', false],
    ['ctrl+,', 'mod+comma', true],
    ['meta+,', 'mod+comma', true],
    ['ctrl+Enter', 'mod+enter', true],
    ['Enter', 'mod+enter', false],
    ['f', 'f', true],
    ['ctrl+f', 'f', false],
    ['meta+f', 'f', false],
    ['alt+x', 'alt+x', true],
    ['x', 'alt+x', false],
    ['shift+X', 'shift+x', true],
    ['ctrl+[', 'mod+[', true],
    ['ctrl+s', 'mod+shift', false],
    ['ctrl+s', '', false],
    ['ctrl+f', 'shift+mod+f', false],
    ['ctrl+shift+F', 'shift+mod+f', true],
    ['ctrl+shift+plus', 'mod+shift+plus', true],
    ['ctrl+ ', 'mod+space', true],
    ['ctrl+s', 'mod+space', false],
  ])('%s against "%s" is %s', (spec, combination, expected) => {
    expect(matchesShortcut(press(spec), combination)).toBe(expected)
  })
})

const base: KeyContext = {
  isMac: false,
  updateInProgress: false,
  settingsOpen: false,
  environmentCount: 1,
  activeIndex: 0,
  shortcuts: DEFAULT_SHORTCUTS,
  hasActiveProject: true,
  scanning: false,
  hasSelectedRoute: true,
  safetyConfirmShowing: false,
  sending: false,
  modalOpen: false,
}

describe('decideGlobalKey', () => {
  it.each<[string, string, Partial<KeyContext>, Partial<KeyLike>, unknown, boolean]>([
    ['update overlay swallows everything', 'ctrl+,', { updateInProgress: true }, {}, null, false],
    ['settings with a project', 'ctrl+,', {}, {}, { type: 'openSettings' }, true],
    [
      'settings without a project toasts and still prevents',
      'ctrl+,',
      { hasActiveProject: false },
      {},
      { type: 'toast', message: 'Select a project first to access settings.' },
      true,
    ],
    [
      'close settings with ctrl+w',
      'ctrl+w',
      { settingsOpen: true },
      {},
      { type: 'closeSettings' },
      true,
    ],
    [
      'close settings with meta+w on any platform',
      'meta+w',
      { settingsOpen: true },
      {},
      { type: 'closeSettings' },
      true,
    ],
    ['ctrl+w with settings closed is left alone', 'ctrl+w', {}, {}, null, false],
    [
      'Escape closes the settings',
      'Escape',
      { settingsOpen: true },
      {},
      { type: 'closeSettings' },
      true,
    ],
    [
      'Escape with a modifier leaves the settings open',
      'shift+Escape',
      { settingsOpen: true },
      {},
      null,
      false,
    ],
    ['Escape with settings closed is left alone', 'Escape', {}, {}, null, false],
    [
      'Escape a settings field handled keeps the page',
      'Escape',
      { settingsOpen: true },
      { defaultPrevented: true },
      null,
      false,
    ],
    [
      'previous environment wraps',
      'ctrl+[',
      { environmentCount: 3, activeIndex: 0 },
      {},
      { type: 'setEnvironment', index: 2 },
      true,
    ],
    [
      'next environment',
      'ctrl+]',
      { environmentCount: 3, activeIndex: 0 },
      {},
      { type: 'setEnvironment', index: 1 },
      true,
    ],
    [
      'next environment wraps',
      'ctrl+]',
      { environmentCount: 3, activeIndex: 2 },
      {},
      { type: 'setEnvironment', index: 0 },
      true,
    ],
    [
      'environment keys need the other modifier up',
      'ctrl+meta+]',
      { environmentCount: 3 },
      {},
      null,
      false,
    ],
    [
      'environment keys use Meta on macOS',
      'meta+]',
      { environmentCount: 2, isMac: true },
      {},
      { type: 'setEnvironment', index: 1 },
      true,
    ],
    [
      'Control is not primary on macOS',
      'ctrl+]',
      { environmentCount: 2, isMac: true },
      {},
      null,
      false,
    ],
    ['no switching with only Local', 'ctrl+]', { environmentCount: 1 }, {}, null, false],
    [
      'no switching while settings are open',
      'ctrl+[',
      { environmentCount: 3, settingsOpen: true },
      {},
      null,
      false,
    ],
    ['focus the filter', 'ctrl+f', {}, {}, { type: 'focusFilter' }, true],
    ['rescan', 'ctrl+shift+S', {}, {}, { type: 'rescan' }, true],
    [
      'rescan while scanning',
      'ctrl+shift+S',
      { scanning: true },
      {},
      { type: 'toast', message: 'Route sync already in progress.' },
      true,
    ],
    [
      'rescan without a project does nothing but prevents',
      'ctrl+shift+S',
      { hasActiveProject: false },
      {},
      null,
      true,
    ],
    ['quick view', 'ctrl+shift+V', {}, {}, { type: 'toggleQuickview' }, true],
    [
      'quick view without a route',
      'ctrl+shift+V',
      { hasSelectedRoute: false },
      {},
      { type: 'toast', message: 'Select a route first to use Quick View.' },
      true,
    ],
    ['about', 'ctrl+shift+A', {}, {}, { type: 'openSettings', tab: 'about' }, true],
    [
      'about without a project is silent',
      'ctrl+shift+A',
      { hasActiveProject: false },
      {},
      null,
      true,
    ],
    ['send', 'ctrl+Enter', {}, {}, { type: 'sendRequest' }, true],
    [
      'no send while the safety dialog shows',
      'ctrl+Enter',
      { safetyConfirmShowing: true },
      {},
      null,
      true,
    ],
    ['no send while one is in flight', 'ctrl+Enter', { sending: true }, {}, null, true],
    ['no send without a route', 'ctrl+Enter', { hasSelectedRoute: false }, {}, null, true],
    [
      'a send shortcut equal to rescan never sends',
      'ctrl+shift+S',
      { shortcuts: { ...DEFAULT_SHORTCUTS, send_request: 'mod+shift+s' } },
      {},
      { type: 'rescan' },
      true,
    ],
    [
      'a configured settings key wins over the fixed ones',
      'ctrl+shift+S',
      { shortcuts: { ...DEFAULT_SHORTCUTS, open_settings: 'mod+shift+s' } },
      {},
      { type: 'openSettings' },
      true,
    ],
    [
      'a key an inner component handled is left alone',
      'ctrl+f',
      {},
      { defaultPrevented: true },
      null,
      false,
    ],
    [
      'an inner component keeps its ctrl+w',
      'ctrl+w',
      { settingsOpen: true },
      { defaultPrevented: true },
      null,
      false,
    ],
    ['plain letters are left alone', 'a', {}, {}, null, false],
    // Under a modal dialog only the dialog's own keys act.
    ['no rescan under a dialog', 'ctrl+shift+S', { modalOpen: true }, {}, null, false],
    ['no settings under a dialog', 'ctrl+,', { modalOpen: true }, {}, null, false],
    [
      'no environment switch under a dialog',
      'ctrl+]',
      { modalOpen: true, environmentCount: 3 },
      {},
      null,
      false,
    ],
    ['no quick view under a dialog', 'ctrl+shift+V', { modalOpen: true }, {}, null, false],
    ['no send under a dialog', 'ctrl+Enter', { modalOpen: true }, {}, null, false],
    [
      'the settings stay under their reset question',
      'Escape',
      { modalOpen: true, settingsOpen: true },
      {},
      null,
      false,
    ],
  ])('%s', (_label, spec, ctx, extra, action, prevent) => {
    const decision = decideGlobalKey(press(spec, extra), { ...base, ...ctx })
    expect(decision.action).toEqual(action)
    expect(decision.preventDefault).toBe(prevent)
  })

  it.each<[string, boolean, boolean]>([
    ['Control', false, true],
    ['Meta', false, false],
    ['Meta', true, true],
    ['Control', true, false],
    ['Shift', false, false],
  ])('the key %s on macOS=%s marks the modifier held: %s', (key, isMac, held) => {
    const event = {
      key,
      ctrlKey: key === 'Control',
      metaKey: key === 'Meta',
      shiftKey: false,
      altKey: false,
    }
    expect(decideGlobalKey(event, { ...base, isMac }).modifierHeld).toBe(held)
  })

  it('tracks the modifier even when an inner component handled the key, but not during an update', () => {
    const control = {
      key: 'Control',
      ctrlKey: true,
      metaKey: false,
      shiftKey: false,
      altKey: false,
    }
    expect(decideGlobalKey({ ...control, defaultPrevented: true }, base).modifierHeld).toBe(true)
    expect(decideGlobalKey(control, { ...base, updateInProgress: true }).modifierHeld).toBe(false)
  })
})
