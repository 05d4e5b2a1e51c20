// The route tree as the keyboard walks it: its drawn rows (group headers, and the route rows of
// expanded groups) in screen order, one of which is the tree's single Tab stop, so that Tab
// enters and leaves the tree in one step and Up and Down move inside it.
import type { RouteRow } from '../../db'

export const groupRowKey = (prefix: string): string => `group:${prefix}`
export const routeRowKey = (route: Pick<RouteRow, 'id'>): string => `route:${route.id}`

// The row that Tab reaches: the one the focus was last in while it is still drawn (a filter or
// a collapsed group may have taken it away), else the selected route's, else the first route
// drawn, where Enter opens something, else the first header.
export function tabStop(
  rows: readonly string[],
  last: string | null,
  selected: string | null,
): string | null {
  if (last !== null && rows.includes(last)) return last
  if (selected !== null && rows.includes(selected)) return selected
  return rows.find((key) => key.startsWith('route:')) ?? rows[0] ?? null
}

// Only a plain Enter opens a row: with a modifier held it is a shortcut of the window (the
// send key among them), which the row must let through.
export function opensRow(
  event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>,
): boolean {
  return (
    event.key === 'Enter' && !event.ctrlKey && !event.metaKey && !event.shiftKey && !event.altKey
  )
}

// Where Up or Down leads from a row; null for any other key or past either end.
export function stepFrom(rows: readonly string[], from: string, key: string): string | null {
  const at = rows.indexOf(from)
  if (at < 0) return null
  if (key === 'ArrowDown') return rows[at + 1] ?? null
  if (key === 'ArrowUp') return at > 0 ? rows[at - 1] : null
  return null
}
