// What the user has typed for a route and not sent yet: its parameter, body, file, query and
// header edits. The request store keeps one per route for as long as the project is open, so
// that moving to another route and back, or a rescan, loses nothing typed. A rescan may change
// a route's record; the draft then follows the new record: the values of fields and parameters
// that are gone go with them, and new ones start empty.
import type { RouteRow } from '../../db'
import type { BodyField } from '../../host/commands'
import type { KeyValueRow, StringMap } from '../request/requestBuilding'

export interface RouteDraft {
  parameters: StringMap
  bodyValues: StringMap
  // The fields the user set, even to nothing: those go out, untouched ones do not.
  setFields: Record<string, boolean>
  fileValues: Record<string, File>
  queryParams: KeyValueRow[]
  queryFieldEnabled: Record<string, boolean>
  sendBodyAsObject: boolean
  headers: KeyValueRow[]
}

function readList(text: string | null | undefined): unknown[] {
  if (!text) return []
  try {
    const value: unknown = JSON.parse(text)
    return Array.isArray(value) ? value : []
  } catch {
    return []
  }
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

// A route record's body fields and path parameter names, read leniently: anything unreadable
// is an empty list.
export function bodyFieldsOf(route: Pick<RouteRow, 'body_fields'>): BodyField[] {
  return readList(route.body_fields).filter(isObject) as unknown as BodyField[]
}

export function parameterNamesOf(route: Pick<RouteRow, 'parameters'>): string[] {
  return readList(route.parameters).map(String)
}

// One value per name, in the order of `names`: the kept value where there is one, else "".
function valuesFor(names: readonly string[], kept: StringMap): StringMap {
  const values: StringMap = {}
  for (const name of names)
    values[name] = Object.prototype.hasOwnProperty.call(kept, name) ? kept[name] : ''
  return values
}

// The draft as it stands against a route's current record.
export function reconcileDraft(draft: RouteDraft, route: RouteRow): RouteDraft {
  const fields = bodyFieldsOf(route)
  const fieldNames = new Set(fields.map((field) => field.name))
  const files: Record<string, File> = {}
  for (const [name, file] of Object.entries(draft.fileValues))
    if (fieldNames.has(name)) files[name] = file
  const set: Record<string, boolean> = {}
  for (const [name, on] of Object.entries(draft.setFields))
    if (fieldNames.has(name) && on) set[name] = true
  const enabled: Record<string, boolean> = {}
  for (const [name, on] of Object.entries(draft.queryFieldEnabled))
    if (fieldNames.has(name)) enabled[name] = on
  return {
    ...draft,
    parameters: valuesFor(parameterNamesOf(route), draft.parameters),
    bodyValues: valuesFor([...fieldNames], draft.bodyValues),
    setFields: set,
    fileValues: files,
    queryFieldEnabled: enabled,
  }
}
