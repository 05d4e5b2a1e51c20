// The route database: schema, migration and one function per statement. The interface is the
// only writer of this file; the MCP server reads `projects` and `routes` from it, so the
// schema is a shared format.
import type { ScannedRoute } from '../host/commands'
import { load, type BatchStatement, type Database } from '../host/sql'

export const DB_CONNECTION = 'sqlite:corvane.db'

// The database sits below the services that keep the log: the page's start names where its
// lines go, and the log redacts every line it writes.
let logLine: (message: string) => void = () => {}

export function logDatabaseTo(sink: (message: string) => void): void {
  logLine = sink
}

export interface ProjectRow {
  id: number
  name: string
  path: string
  base_url: string
  auth_token_ref: string | null
  created_at: string
  updated_at: string
  settings: string
}

export interface RouteRow {
  id: number
  project_id: number
  method: string
  uri: string
  name: string | null
  controller: string | null
  middleware: string
  parameters: string
  body_fields: string
  updated_at: string
}

export interface SavedRequestRow {
  id: number
  route_id: number
  headers_ref: string | null
  parameters_values: string
  body_values: string
  query_values: string
  updated_at: string
  query_field_enabled: string
  send_as_object: number
}

const CREATE_PROJECTS = `CREATE TABLE IF NOT EXISTS projects (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  path TEXT NOT NULL UNIQUE,
  base_url TEXT NOT NULL DEFAULT '',
  auth_token_ref TEXT,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
)`

const CREATE_PROJECT_ENV_VARS = `CREATE TABLE IF NOT EXISTS project_env_vars (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL,
  key TEXT NOT NULL,
  value_ref TEXT NOT NULL,
  created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE CASCADE,
  UNIQUE(project_id, key)
)`

const CREATE_ROUTES = `CREATE TABLE IF NOT EXISTS routes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL,
  method TEXT NOT NULL,
  uri TEXT NOT NULL,
  name TEXT,
  controller TEXT,
  middleware TEXT DEFAULT '[]',
  parameters TEXT DEFAULT '[]',
  body_fields TEXT DEFAULT '[]',
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE CASCADE,
  UNIQUE(project_id, method, uri)
)`

const CREATE_SAVED_REQUESTS = `CREATE TABLE IF NOT EXISTS saved_requests (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  route_id INTEGER NOT NULL UNIQUE,
  headers_ref TEXT,
  parameters_values TEXT DEFAULT '{}',
  body_values TEXT DEFAULT '{}',
  query_values TEXT DEFAULT '{}',
  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (route_id) REFERENCES routes(id) ON DELETE CASCADE
)`

// Columns that later versions added to tables which older files already hold.
const ADDED_COLUMNS: { table: string; column: string; declaration: string }[] = [
  { table: 'projects', column: 'settings', declaration: "TEXT NOT NULL DEFAULT '{}'" },
  { table: 'saved_requests', column: 'query_field_enabled', declaration: "TEXT DEFAULT '{}'" },
  { table: 'saved_requests', column: 'send_as_object', declaration: 'INTEGER DEFAULT 0' },
]

async function addColumnIfMissing(db: Database, index: number): Promise<void> {
  const { table, column, declaration } = ADDED_COLUMNS[index]
  const found = await db.select(
    `SELECT name FROM pragma_table_info('${table}') WHERE name = '${column}'`,
  )
  if (found.length === 0) {
    await db.execute(`ALTER TABLE ${table} ADD COLUMN ${column} ${declaration}`)
  }
}

// Every step checks before it changes anything, so a file left half-migrated by an earlier
// run is completed by the next one.
async function migrate(db: Database): Promise<void> {
  await db.execute('PRAGMA foreign_keys = ON')
  await db.execute('PRAGMA journal_mode = WAL')
  await db.execute(CREATE_PROJECTS)
  await addColumnIfMissing(db, 0)
  await db.execute(CREATE_PROJECT_ENV_VARS)
  await db.execute(CREATE_ROUTES)
  await db.execute(CREATE_SAVED_REQUESTS)
  await db.execute('CREATE INDEX IF NOT EXISTS idx_routes_project_id ON routes(project_id)')
  // Both route lists (the sidebar's and the MCP server's) read a project's routes by URI then
  // method; in this order they need no sort.
  await db.execute(
    'CREATE INDEX IF NOT EXISTS idx_routes_project_uri_method ON routes(project_id, uri, method)',
  )
  await db.execute(
    'CREATE INDEX IF NOT EXISTS idx_saved_requests_route_id ON saved_requests(route_id)',
  )
  await addColumnIfMissing(db, 1)
  await addColumnIfMissing(db, 2)
}

// The handle is kept only once its migration has completed: a failed step leaves nothing
// cached, and the next access loads and migrates again instead of writing to a half-built
// schema for the rest of the run.
let opening: Promise<Database> | null = null

async function openAndMigrate(): Promise<Database> {
  logLine('init — opening sqlite:corvane.db')
  const db = await load(DB_CONNECTION)
  await migrate(db)
  return db
}

export async function getDb(): Promise<Database> {
  if (!opening) {
    const attempt = openAndMigrate()
    opening = attempt
    attempt.catch(() => {
      if (opening === attempt) opening = null
    })
  }
  const db = await opening
  await db.execute('PRAGMA foreign_keys = ON')
  return db
}

export async function insertProject(name: string, path: string, baseUrl: string): Promise<number> {
  const db = await getDb()
  logLine(`insertProject — name=${name} path=${path} baseUrl=${baseUrl}`)
  await db.execute(
    'INSERT INTO projects (name, path, base_url) VALUES ($1, $2, $3) ON CONFLICT(path) DO UPDATE SET base_url = $3, updated_at = CURRENT_TIMESTAMP',
    [name, path, baseUrl],
  )
  const rows = await db.select<{ id: number }>('SELECT id FROM projects WHERE path = $1', [path])
  const id = rows[0]?.id ?? 0
  logLine(`insertProject — id=${id}`)
  return id
}

// The project stored under exactly this folder path (compared byte for byte), or null.
export async function findProjectIdByPath(path: string): Promise<number | null> {
  const db = await getDb()
  const rows = await db.select<{ id: number }>('SELECT id FROM projects WHERE path = $1', [path])
  return rows.length > 0 ? rows[0].id : null
}

// The settings text as stored, secret references and all; no row reads as an empty text.
export async function getProjectSettingsText(id: number): Promise<string> {
  const db = await getDb()
  const rows = await db.select<{ settings: string | null }>(
    'SELECT settings FROM projects WHERE id = $1',
    [id],
  )
  return rows[0]?.settings ?? ''
}

export async function getProjects(): Promise<ProjectRow[]> {
  const db = await getDb()
  return db.select<ProjectRow>('SELECT * FROM projects ORDER BY updated_at DESC')
}

export async function deleteProject(id: number): Promise<void> {
  const db = await getDb()
  logLine(`deleteProject — id=${id}`)
  await db.execute('DELETE FROM projects WHERE id = $1', [id])
}

const UPDATE_SETTINGS =
  'UPDATE projects SET settings = $1, updated_at = CURRENT_TIMESTAMP WHERE id = $2'

export async function updateProjectSettings(id: number, settings: string): Promise<void> {
  const db = await getDb()
  await db.execute(UPDATE_SETTINGS, [settings, id])
}

// An existing row keeps its id, so the saved request that hangs on it survives a rescan.
const UPSERT_ROUTE =
  'INSERT INTO routes (project_id, method, uri, name, controller, middleware, parameters, body_fields) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT(project_id, method, uri) DO UPDATE SET name = $4, controller = $5, middleware = $6, parameters = $7, body_fields = $8, updated_at = CURRENT_TIMESTAMP'

export async function upsertRoute(
  projectId: number,
  method: string,
  uri: string,
  name: string | null,
  controller: string | null,
  middleware: string,
  parameters: string,
  bodyFields: string,
): Promise<number> {
  const db = await getDb()
  await db.execute(UPSERT_ROUTE, [
    projectId,
    method,
    uri,
    name,
    controller,
    middleware,
    parameters,
    bodyFields,
  ])
  const rows = await db.select<{ id: number }>(
    'SELECT id FROM routes WHERE project_id = $1 AND method = $2 AND uri = $3',
    [projectId, method, uri],
  )
  return rows[0]?.id ?? 0
}

export async function getRoutes(projectId: number): Promise<RouteRow[]> {
  const db = await getDb()
  return db.select<RouteRow>('SELECT * FROM routes WHERE project_id = $1 ORDER BY uri, method', [
    projectId,
  ])
}

export function routeKey(route: { method: string; uri: string }): string {
  return `${route.method}:${route.uri}`
}

// The project's rows whose key ($2: a JSON list of route keys) is not in the list; the key
// is the method, ":" and the URI, as `routeKey` forms it.
const STALE_ROUTES =
  "project_id = $1 AND method || ':' || uri NOT IN (SELECT value FROM json_each($2))"

// Counts the project's rows, then deletes the stale ones with their saved requests.
function staleDeletion(projectId: number, keys: string[]): BatchStatement[] {
  const values = [projectId, JSON.stringify(keys)]
  return [
    { query: 'SELECT COUNT(*) AS total FROM routes WHERE project_id = $1', values: [projectId] },
    {
      query: `DELETE FROM saved_requests WHERE route_id IN (SELECT id FROM routes WHERE ${STALE_ROUTES})`,
      values,
    },
    { query: `DELETE FROM routes WHERE ${STALE_ROUTES}`, values },
  ]
}

function logStaleDeletion(
  projectId: number,
  answers: { rowsAffected: number; rows: unknown[] }[],
): void {
  const [counted, , deleted] = answers
  const total = Number((counted.rows[0] as { total?: number } | undefined)?.total ?? 0)
  logLine(
    `deleteStaleRoutes — ${deleted.rowsAffected} stale of ${total} total (project=${projectId})`,
  )
}

export async function deleteStaleRoutes(projectId: number, keys: string[]): Promise<void> {
  const db = await getDb()
  logStaleDeletion(projectId, await db.batch(staleDeletion(projectId, keys)))
}

export async function upsertSavedRequest(
  routeId: number,
  parametersValues: string,
  bodyValues: string,
  queryValues: string,
  headers: string,
  queryFieldEnabled = '{}',
  sendAsObject: 0 | 1 = 0,
): Promise<void> {
  const db = await getDb()
  logLine(`upsertSavedRequest — routeId=${routeId}`)
  await db.execute(
    'INSERT INTO saved_requests (route_id, parameters_values, body_values, query_values, headers_ref, query_field_enabled, send_as_object) VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT(route_id) DO UPDATE SET parameters_values = $2, body_values = $3, query_values = $4, headers_ref = $5, query_field_enabled = $6, send_as_object = $7, updated_at = CURRENT_TIMESTAMP',
    [routeId, parametersValues, bodyValues, queryValues, headers, queryFieldEnabled, sendAsObject],
  )
}

export async function getSavedRequest(routeId: number): Promise<SavedRequestRow | null> {
  const db = await getDb()
  const rows = await db.select<SavedRequestRow>(
    'SELECT * FROM saved_requests WHERE route_id = $1',
    [routeId],
  )
  return rows[0] ?? null
}

// One scan's routes, stored in the scan's order, then the rows it no longer returned removed,
// all in one transaction and one call: a failure leaves the stored routes as they were.
// `settingsText`, when given, is stored as the project's settings document in the same
// transaction. Answers the keys of the stored routes.
export type ScannedRouteRecord = ScannedRoute

export async function storeScannedRoutes(
  projectId: number,
  routes: ScannedRouteRecord[],
  settingsText: string | null = null,
): Promise<string[]> {
  const db = await getDb()
  const keys = routes.map(routeKey)
  const rows = routes.map((route) => [
    projectId,
    route.method,
    route.uri,
    route.name ?? null,
    route.controller ?? null,
    JSON.stringify(route.middleware ?? []),
    JSON.stringify(route.parameters ?? []),
    JSON.stringify(route.body_fields ?? []),
  ])
  const statements: BatchStatement[] = [
    { query: UPSERT_ROUTE, rows },
    ...staleDeletion(projectId, keys),
  ]
  if (settingsText !== null)
    statements.push({ query: UPDATE_SETTINGS, values: [settingsText, projectId] })
  const answers = await db.batch(statements)
  logLine(`upsertRoutes — ${routes.length} routes synced (project=${projectId})`)
  logStaleDeletion(projectId, answers.slice(1))
  return keys
}
