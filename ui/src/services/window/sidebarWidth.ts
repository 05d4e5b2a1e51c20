// Width rules of the resizable sidebar; the width is kept in the web view's local storage.
import { clampSize, storedSize } from './paneSize'

export const SIDEBAR_WIDTH_KEY = 'corvane:sidebar-width'
export const SIDEBAR_DEFAULT = 288
export const SIDEBAR_MIN = 192
export const SIDEBAR_MAX = 448

export function storedSidebarWidth(stored: string | null): number {
  return storedSize(stored, SIDEBAR_DEFAULT)
}

// The pointer's distance from the window edge the sidebar sits against.
export function widthFromPointer(
  pointerX: number,
  windowWidth: number,
  side: 'left' | 'right',
): number {
  return clampSize(side === 'right' ? windowWidth - pointerX : pointerX, SIDEBAR_MIN, SIDEBAR_MAX)
}
