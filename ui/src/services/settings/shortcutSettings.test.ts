import { describe, expect, it } from 'vitest'
import { formatShortcut, recordKey, recordedCombination } from './shortcutSettings'
import { DEFAULT_SHORTCUTS } from '../constants'
import { matchesShortcut, type KeyLike } from '../window/shortcuts'

const key = (value: string, held: Partial<KeyLike> = {}): KeyLike => ({
  key: value,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...held,
})

describe('formatShortcut', () => {
  it.each([
    ['mod+enter', 'Ctrl+Enter', '⌘↩'],
    ['mod+shift+s', 'Ctrl+Shift+S', '⌘⇧S'],
    ['mod+comma', 'Ctrl+,', '⌘,'],
    ['alt+x', 'Alt+X', '⌥X'],
    ['mod+[', 'Ctrl+[', '⌘['],
    ['mod+escape', 'Ctrl+ESCAPE', '⌘ESCAPE'],
    ['mod+plus', 'Ctrl++', '⌘+'],
    ['shift+space', 'Shift+Space', '⇧Space'],
  ])('%s shows as %s, on macOS %s', (combination, elsewhere, mac) => {
    expect(formatShortcut(combination, false)).toBe(elsewhere)
    expect(formatShortcut(combination, true)).toBe(mac)
  })
})

describe('recording a combination', () => {
  it.each<[string, KeyLike, string | null]>([
    ['Control, Shift and K', key('K', { ctrlKey: true, shiftKey: true }), 'mod+shift+k'],
    ['the command key and K', key('k', { metaKey: true }), 'mod+k'],
    [
      'every modifier in its order',
      key('J', { metaKey: true, ctrlKey: true, altKey: true, shiftKey: true }),
      'mod+shift+alt+j',
    ],
    ['the comma key', key(',', { ctrlKey: true }), 'mod+comma'],
    ['the plus key', key('+', { ctrlKey: true, shiftKey: true }), 'mod+shift+plus'],
    ['the space bar', key(' ', { ctrlKey: true }), 'mod+space'],
    ['Escape', key('Escape'), 'escape'],
    ['a digit with the modifier', key('3', { ctrlKey: true }), 'mod+3'],
    ['Shift alone', key('Shift', { shiftKey: true }), null],
    ['Control alone', key('Control', { ctrlKey: true }), null],
    ['Alt alone', key('Alt', { altKey: true }), null],
    ['Meta alone', key('Meta', { metaKey: true }), null],
  ])('%s', (_, event, combination) => {
    expect(recordedCombination(event)).toBe(combination)
  })

  it('every recorded combination matches the key press it was recorded from', () => {
    for (const event of [
      key('+', { ctrlKey: true, shiftKey: true }),
      key(' ', { ctrlKey: true }),
      key(',', { metaKey: true }),
      key('K', { ctrlKey: true, shiftKey: true, altKey: true }),
    ]) {
      expect(matchesShortcut(event, recordedCombination(event)!)).toBe(true)
    }
  })

  it.each<[string, Parameters<typeof recordKey>[0], KeyLike, ReturnType<typeof recordKey>]>([
    [
      'no target lets every key through',
      null,
      key('k', { ctrlKey: true }),
      { swallow: false, target: null, store: null },
    ],
    [
      'a modifier alone is swallowed and recording goes on',
      'focus_filter',
      key('Shift', { shiftKey: true }),
      { swallow: true, target: 'focus_filter', store: null },
    ],
    [
      'a key ends recording and stores the three with the target replaced',
      'focus_filter',
      key('K', { ctrlKey: true, shiftKey: true }),
      { swallow: true, target: null, store: { ...DEFAULT_SHORTCUTS, focus_filter: 'mod+shift+k' } },
    ],
    [
      'the same combination as another shortcut is stored all the same',
      'open_settings',
      key('Enter', { ctrlKey: true }),
      { swallow: true, target: null, store: { ...DEFAULT_SHORTCUTS, open_settings: 'mod+enter' } },
    ],
  ])('%s', (_, target, event, outcome) => {
    expect(recordKey(target, event, DEFAULT_SHORTCUTS)).toEqual(outcome)
  })
})
