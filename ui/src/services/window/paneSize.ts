// What the resizable panes share: how a size is read back from local storage and how far a
// drag of a divider may take it.

// A stored number is taken as it is (the pane's own limits hold it on screen); anything
// unreadable, or 0, is the fallback.
export function storedSize(stored: string | null, fallback: number): number {
  const size = stored === null ? NaN : Number.parseFloat(stored)
  return Number.isFinite(size) && size !== 0 ? size : fallback
}

// The upper bound wins where the bounds cross.
export function clampSize(size: number, min: number, max: number): number {
  return Math.min(Math.max(size, min), max)
}
