// The window's application menu.
import { call } from './bridge'

// Off, no menu item acts, neither chosen nor by its accelerator: the page turns the menu off
// while a modal dialog of its own is open.
export function setMenuEnabled(enabled: boolean): Promise<void> {
  return call<void>('menu.set_enabled', { enabled })
}
