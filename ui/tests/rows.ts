// Database rows as the stores read them, for tests that put routes on screen.
import type { RouteRow } from '../src/db'

export function routeRow(method: string, uri: string, extra: Partial<RouteRow> = {}): RouteRow {
  return {
    id: 1,
    project_id: 1,
    method,
    uri,
    name: null,
    controller: null,
    middleware: '[]',
    parameters: '[]',
    body_fields: '[]',
    updated_at: '',
    ...extra,
  }
}
