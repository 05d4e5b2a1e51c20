// The request editor pane's height: what local storage holds, and where a drag of its
// divider puts it.
import { clampSize, storedSize } from './paneSize'

export const PANE_HEIGHT_KEY = 'corvane:request-pane-height'
export const PANE_DEFAULT = 200
export const PANE_MIN = 80

export function storedPaneHeight(text: string | null): number {
  return storedSize(text, PANE_DEFAULT)
}

// The pointer's distance from the top of the area, at least 80 and at most 80 less than the
// area's height; the upper bound wins in an area lower than 160.
export function paneHeightFromPointer(
  pointerY: number,
  areaTop: number,
  areaHeight: number,
): number {
  return clampSize(pointerY - areaTop, PANE_MIN, areaHeight - PANE_MIN)
}
