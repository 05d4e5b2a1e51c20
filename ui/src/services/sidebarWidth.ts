// Width rules of the resizable sidebar; the width is kept in the web view's local storage.

export const SIDEBAR_WIDTH_KEY = 'corvane:sidebar-width'
export const SIDEBAR_DEFAULT = 288
export const SIDEBAR_MIN = 192
export const SIDEBAR_MAX = 448

// A stored value is taken as it is (the element's min/max width holds it on screen);
// anything unreadable, or 0, falls back to the default.
export function storedSidebarWidth(stored: string | null): number {
  const width = stored === null ? NaN : Number.parseFloat(stored)
  return Number.isFinite(width) && width !== 0 ? width : SIDEBAR_DEFAULT
}

export function clampSidebarWidth(width: number): number {
  return Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, width))
}

// The pointer's distance from the window edge the sidebar sits against.
export function widthFromPointer(pointerX: number, windowWidth: number, side: 'left' | 'right'): number {
  return clampSidebarWidth(side === 'right' ? windowWidth - pointerX : pointerX)
}
