import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import Database from 'better-sqlite3'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import type { ScannedRoute } from '../src/host/commands'
import { calls, installSqlHost, logged, resetHost } from './fakeHost'

import { logDatabaseLines } from './databaseLog'
vi.mock('../src/host/bridge', async () => (await import('./fakeHost')).bridgeModule)

type DbModule = typeof import('../src/db')
let db: DbModule
let sql: ReturnType<typeof installSqlHost>

beforeEach(async () => {
  resetHost()
  sql = installSqlHost()
  // Each test starts from the module's first access, with nothing cached.
  vi.resetModules()
  db = await import('../src/db')
  await logDatabaseLines(db)
})

afterEach(() => sql.close())

function raw() {
  return sql.open('sqlite:corvane.db')
}

function columns(table: string) {
  const rows = raw()
    .prepare(`SELECT name, type, "notnull", dflt_value, pk FROM pragma_table_info('${table}')`)
    .all() as {
    name: string
    type: string
    notnull: number
    dflt_value: string | null
    pk: number
  }[]
  return rows.map(
    (c) =>
      `${c.name} ${c.type}${c.notnull ? ' NOT NULL' : ''}${c.dflt_value !== null ? ` DEFAULT ${c.dflt_value}` : ''}${c.pk ? ' PK' : ''}`,
  )
}

const EXPECTED_COLUMNS: Record<string, string[]> = {
  projects: [
    'id INTEGER PK',
    'name TEXT NOT NULL',
    'path TEXT NOT NULL',
    "base_url TEXT NOT NULL DEFAULT ''",
    'auth_token_ref TEXT',
    'created_at DATETIME DEFAULT CURRENT_TIMESTAMP',
    'updated_at DATETIME DEFAULT CURRENT_TIMESTAMP',
    "settings TEXT NOT NULL DEFAULT '{}'",
  ],
  project_env_vars: [
    'id INTEGER PK',
    'project_id INTEGER NOT NULL',
    'key TEXT NOT NULL',
    'value_ref TEXT NOT NULL',
    'created_at DATETIME DEFAULT CURRENT_TIMESTAMP',
    'updated_at DATETIME DEFAULT CURRENT_TIMESTAMP',
  ],
  routes: [
    'id INTEGER PK',
    'project_id INTEGER NOT NULL',
    'method TEXT NOT NULL',
    'uri TEXT NOT NULL',
    'name TEXT',
    'controller TEXT',
    "middleware TEXT DEFAULT '[]'",
    "parameters TEXT DEFAULT '[]'",
    "body_fields TEXT DEFAULT '[]'",
    'updated_at DATETIME DEFAULT CURRENT_TIMESTAMP',
  ],
  saved_requests: [
    'id INTEGER PK',
    'route_id INTEGER NOT NULL',
    'headers_ref TEXT',
    "parameters_values TEXT DEFAULT '{}'",
    "body_values TEXT DEFAULT '{}'",
    "query_values TEXT DEFAULT '{}'",
    'updated_at DATETIME DEFAULT CURRENT_TIMESTAMP',
    "query_field_enabled TEXT DEFAULT '{}'",
    'send_as_object INTEGER DEFAULT 0',
  ],
}

function expectFullSchema() {
  const rows = raw()
    .prepare(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
    )
    .all() as { name: string }[]
  const tables = rows.map((r) => r.name)
  expect(tables).toEqual(['project_env_vars', 'projects', 'routes', 'saved_requests'])
  for (const [table, expected] of Object.entries(EXPECTED_COLUMNS)) {
    expect(columns(table), table).toEqual(expected)
  }
  const indexes = raw()
    .prepare(
      "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name",
    )
    .all()
  expect(indexes).toEqual([
    { name: 'idx_routes_project_id', tbl_name: 'routes' },
    { name: 'idx_routes_project_uri_method', tbl_name: 'routes' },
    { name: 'idx_saved_requests_route_id', tbl_name: 'saved_requests' },
  ])
}

const route = (method: string, uri: string, extra: Partial<Record<string, unknown>> = {}) => ({
  method,
  uri,
  name: null,
  controller: null,
  middleware: ['api'],
  parameters: [],
  body_fields: [],
  ...extra,
})

describe('opening the database', () => {
  it('creates the schema that the native tests read from their fixture file', async () => {
    // The MCP server's tests build corvane.db from this file; it must not drift from ours.
    await db.getDb()
    const fixture = new Database(':memory:')
    fixture.exec(
      readFileSync(join(__dirname, '..', '..', 'tests', 'fixtures', 'mcp', 'schema.sql'), 'utf8'),
    )
    const shape = (handle: Database.Database) =>
      handle
        .prepare(
          'SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name',
        )
        .all()
    expect(shape(fixture)).toEqual(shape(raw()))
    fixture.close()
  })

  it.each([
    {
      label: 'the MCP server',
      select: 'id, project_id, method, uri, name, controller, middleware, parameters, body_fields',
    },
    { label: 'the sidebar', select: '*' },
  ])("lets $label read a project's routes in order without sorting them", async ({ select }) => {
    await db.getDb()
    const steps = raw()
      .prepare(
        `EXPLAIN QUERY PLAN SELECT ${select} FROM routes WHERE project_id = ? ORDER BY uri, method`,
      )
      .all(1) as { detail: string }[]
    const plan = steps.map((step) => step.detail)
    expect(plan.join('\n')).toContain('idx_routes_project_uri_method')
    expect(plan.join('\n')).not.toContain('TEMP B-TREE')
  })

  it('creates the whole schema on a fresh file, with foreign keys and the write-ahead journal', async () => {
    await db.getDb()
    expectFullSchema()
    expect(raw().pragma('journal_mode', { simple: true })).toBe('wal')
    const tables = raw()
      .prepare(
        "SELECT sql FROM sqlite_master WHERE type = 'table' AND name IN ('routes', 'saved_requests', 'project_env_vars')",
      )
      .all() as { sql: string }[]
    const sqlTexts = tables.map((r) => r.sql)
    for (const text of sqlTexts) expect(text).toMatch(/ON DELETE CASCADE/)
    expect(logged('db')).toEqual(['init — opening sqlite:corvane.db'])
  })

  it.each([
    {
      label: 'without any added column',
      projects: '',
      saved: '',
      added: ['settings', 'query_field_enabled', 'send_as_object'],
    },
    {
      label: 'with settings only',
      projects: ", settings TEXT NOT NULL DEFAULT '{}'",
      saved: '',
      added: ['query_field_enabled', 'send_as_object'],
    },
    {
      label: 'without send_as_object only',
      projects: ", settings TEXT NOT NULL DEFAULT '{}'",
      saved: ", query_field_enabled TEXT DEFAULT '{}'",
      added: ['send_as_object'],
    },
  ])(
    'completes an older file $label and fills existing rows with the defaults',
    async ({ projects, saved, added }) => {
      const old = raw()
      old.exec(`CREATE TABLE projects (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, path TEXT NOT NULL UNIQUE, base_url TEXT NOT NULL DEFAULT '', auth_token_ref TEXT, created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP${projects});
      CREATE TABLE routes (id INTEGER PRIMARY KEY AUTOINCREMENT, project_id INTEGER NOT NULL, method TEXT NOT NULL, uri TEXT NOT NULL, name TEXT, controller TEXT, middleware TEXT DEFAULT '[]', parameters TEXT DEFAULT '[]', body_fields TEXT DEFAULT '[]', updated_at DATETIME DEFAULT CURRENT_TIMESTAMP, FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE CASCADE, UNIQUE(project_id, method, uri));
      CREATE TABLE saved_requests (id INTEGER PRIMARY KEY AUTOINCREMENT, route_id INTEGER NOT NULL UNIQUE, headers_ref TEXT, parameters_values TEXT DEFAULT '{}', body_values TEXT DEFAULT '{}', query_values TEXT DEFAULT '{}', updated_at DATETIME DEFAULT CURRENT_TIMESTAMP${saved}, FOREIGN KEY (route_id) REFERENCES routes(id) ON DELETE CASCADE);
      INSERT INTO projects (name, path) VALUES ('old', '/srv/old');
      INSERT INTO routes (project_id, method, uri) VALUES (1, 'GET', 'api/users');
      INSERT INTO saved_requests (route_id, headers_ref) VALUES (1, '[]');`)

      await db.getDb()

      expectFullSchema()
      const alters = calls
        .filter(
          (c) => c.operation === 'sql.execute' && String(c.args.query).startsWith('ALTER TABLE'),
        )
        .map((c) => String(c.args.query).split(' ')[5])
      expect(alters).toEqual(added)
      expect(raw().prepare('SELECT settings FROM projects').get()).toEqual({ settings: '{}' })
      expect(
        raw().prepare('SELECT query_field_enabled, send_as_object FROM saved_requests').get(),
      ).toEqual({
        query_field_enabled: '{}',
        send_as_object: 0,
      })
      expect(await db.getRoutes(1)).toHaveLength(1)
    },
  )

  it('a failed migration step caches nothing, and the next access migrates again', async () => {
    sql.failOnce('ADD COLUMN send_as_object')
    await expect(db.getDb()).rejects.toBe('disk I/O error')
    // Later writes work: the next access completed the migration instead of reusing a
    // half-built schema.
    const id = await db.insertProject('shop', '/srv/shop', 'http://shop.test')
    const routeId = await db.upsertRoute(id, 'GET', 'api', null, null, '[]', '[]', '[]')
    await db.upsertSavedRequest(routeId, '{}', '{}', '[]', '[]', '{}', 1)
    expect((await db.getSavedRequest(routeId))?.send_as_object).toBe(1)
    expectFullSchema()
    expect(logged('db').filter((m) => m.startsWith('init'))).toHaveLength(2)
  })

  it('callers that arrive during the first open wait for it instead of opening again', async () => {
    await Promise.all([db.getDb(), db.getProjects(), db.getRoutes(1)])
    expect(calls.filter((c) => c.operation === 'sql.load')).toHaveLength(1)
    expect(logged('db').filter((m) => m.startsWith('init'))).toHaveLength(1)
  })

  it('turns foreign keys on at every access', async () => {
    await db.getDb()
    await db.getDb()
    const pragmas = calls.filter((c) => c.args.query === 'PRAGMA foreign_keys = ON')
    expect(pragmas.length).toBe(3)
  })
})

describe('projects', () => {
  it('opening the same folder again keeps id, name, settings and creation time', async () => {
    const first = await db.insertProject('shop', '/srv/shop', 'http://shop.test')
    raw()
      .prepare(
        "UPDATE projects SET settings = '{\"x\":1}', created_at = '2020-01-01 00:00:00', updated_at = '2020-01-01 00:00:00'",
      )
      .run()
    const again = await db.insertProject('renamed', '/srv/shop', 'http://other.test')
    expect(again).toBe(first)
    const [row] = await db.getProjects()
    expect(row).toMatchObject({
      id: first,
      name: 'shop',
      base_url: 'http://other.test',
      settings: '{"x":1}',
      created_at: '2020-01-01 00:00:00',
      auth_token_ref: null,
    })
    expect(row.updated_at).not.toBe('2020-01-01 00:00:00')
    expect(Object.keys(row)).toEqual([
      'id',
      'name',
      'path',
      'base_url',
      'auth_token_ref',
      'created_at',
      'updated_at',
      'settings',
    ])
    expect(logged('db')).toContain(
      'insertProject — name=renamed path=/srv/shop baseUrl=http://other.test',
    )
    expect(logged('db')).toContain(`insertProject — id=${first}`)
  })

  it('lists the most recently changed project first', async () => {
    const a = await db.insertProject('a', '/a', '')
    const b = await db.insertProject('b', '/b', '')
    raw().prepare("UPDATE projects SET updated_at = '2020-01-01 00:00:00' WHERE id = ?").run(b)
    await db.updateProjectSettings(a, '{}')
    raw().prepare("UPDATE projects SET updated_at = '2019-01-01 00:00:00' WHERE id = ?").run(a)
    expect((await db.getProjects()).map((p) => p.id)).toEqual([b, a])
  })

  it('stores the settings text whole', async () => {
    const id = await db.insertProject('a', '/a', '')
    await db.updateProjectSettings(id, '{"auth":{"type":"bearer"}}')
    expect((await db.getProjects())[0].settings).toBe('{"auth":{"type":"bearer"}}')
  })

  it('deleting a project removes its routes, their saved requests and its env rows', async () => {
    const keep = await db.insertProject('keep', '/keep', '')
    const gone = await db.insertProject('gone', '/gone', '')
    for (const project of [keep, gone]) {
      const r = await db.upsertRoute(project, 'GET', 'api', null, null, '[]', '[]', '[]')
      await db.upsertSavedRequest(r, '{}', '{}', '[]', '[]')
    }
    raw()
      .prepare("INSERT INTO project_env_vars (project_id, key, value_ref) VALUES (?, 'K', 'V')")
      .run(gone)
    await db.deleteProject(gone)
    const count = (table: string) =>
      (raw().prepare(`SELECT COUNT(*) AS n FROM ${table}`).get() as { n: number }).n
    expect([
      count('projects'),
      count('routes'),
      count('saved_requests'),
      count('project_env_vars'),
    ]).toEqual([1, 1, 1, 0])
    expect(logged('db')).toContain(`deleteProject — id=${gone}`)
  })
})

describe('routes', () => {
  it('a rescan keeps the ids and saved requests of unchanged routes and drops the rest', async () => {
    const project = await db.insertProject('shop', '/srv/shop', '')
    await db.storeScannedRoutes(project, [
      route('GET', 'api/users'),
      route('POST', 'api/users'),
      route('GET', 'api/old'),
    ])
    const before = await db.getRoutes(project)
    const byKey = Object.fromEntries(before.map((r) => [db.routeKey(r), r.id]))
    await db.upsertSavedRequest(byKey['GET:api/users'], '{"a":"1"}', '{}', '[]', '[]')
    await db.upsertSavedRequest(byKey['GET:api/old'], '{}', '{}', '[]', '[]')

    const keys = await db.storeScannedRoutes(project, [
      route('GET', 'api/users', { name: 'users.index', controller: 'UserController@index' }),
      route('POST', 'api/users'),
      route('GET', 'api/new'),
    ])

    expect(keys).toEqual(['GET:api/users', 'POST:api/users', 'GET:api/new'])
    const after = await db.getRoutes(project)
    const afterKeys = Object.fromEntries(after.map((r) => [db.routeKey(r), r]))
    expect(afterKeys['GET:api/users'].id).toBe(byKey['GET:api/users'])
    expect(afterKeys['GET:api/users']).toMatchObject({
      name: 'users.index',
      controller: 'UserController@index',
      middleware: '["api"]',
    })
    expect(afterKeys['POST:api/users'].id).toBe(byKey['POST:api/users'])
    expect(afterKeys['GET:api/old']).toBeUndefined()
    expect(afterKeys['GET:api/new'].id).toBeGreaterThan(byKey['GET:api/old'])
    expect((await db.getSavedRequest(byKey['GET:api/users']))?.parameters_values).toBe('{"a":"1"}')
    expect(await db.getSavedRequest(byKey['GET:api/old'])).toBeNull()
    expect(logged('db')).toEqual(
      expect.arrayContaining([
        `upsertRoutes — 3 routes synced (project=${project})`,
        `deleteStaleRoutes — 1 stale of 4 total (project=${project})`,
      ]),
    )
  })

  it.each([
    ['storing a route', 'INSERT INTO routes'],
    ['deleting a stale route', 'DELETE FROM routes'],
    ['storing the settings', 'UPDATE projects'],
  ])(
    'a failure while %s leaves routes, saved requests and settings as they were',
    async (_label, failing) => {
      const project = await db.insertProject('shop', '/srv/shop', '')
      await db.updateProjectSettings(project, '{"excluded_routes":["GET:old"]}')
      await db.storeScannedRoutes(project, [route('GET', 'kept'), route('GET', 'old')])
      const before = await db.getRoutes(project)
      await db.upsertSavedRequest(before[0].id, '{"x":"1"}', '{}', '[]', '[]')
      sql.failOnce(failing)
      await expect(
        db.storeScannedRoutes(
          project,
          [route('GET', 'kept', { name: 'renamed' }), route('GET', 'new')],
          '{"excluded_routes":[]}',
        ),
      ).rejects.toBe('disk I/O error')
      expect(await db.getRoutes(project)).toEqual(before)
      expect((await db.getSavedRequest(before[0].id))?.parameters_values).toBe('{"x":"1"}')
      expect((await db.getProjects())[0].settings).toBe('{"excluded_routes":["GET:old"]}')
    },
  )

  it('stores a whole scan and its settings in one call over the bridge', async () => {
    const project = await db.insertProject('shop', '/srv/shop', '')
    const many = Array.from({ length: 300 }, (_, i) => route('GET', `api/r${i}`))
    calls.length = 0
    await db.storeScannedRoutes(project, many, '{"favorite_routes":[]}')
    expect(
      calls.map((c) => c.operation).filter((op) => op !== 'append_log' && op !== 'sql.execute'),
    ).toEqual(['sql.batch'])
    expect(await db.getRoutes(project)).toHaveLength(300)
    expect((await db.getProjects())[0].settings).toBe('{"favorite_routes":[]}')
  })

  it('stale deletion touches only the given project', async () => {
    const a = await db.insertProject('a', '/a', '')
    const b = await db.insertProject('b', '/b', '')
    await db.storeScannedRoutes(a, [route('GET', 'x')])
    await db.storeScannedRoutes(b, [route('GET', 'x')])
    await db.deleteStaleRoutes(a, [])
    expect(await db.getRoutes(a)).toEqual([])
    expect(await db.getRoutes(b)).toHaveLength(1)
  })

  it('orders by URI then method, byte by byte', async () => {
    const project = await db.insertProject('a', '/a', '')
    await db.storeScannedRoutes(project, [
      route('POST', 'b'),
      route('GET', 'b'),
      route('GET', 'a'),
      route('GET', 'B'),
    ])
    expect((await db.getRoutes(project)).map(db.routeKey)).toEqual([
      'GET:B',
      'GET:a',
      'GET:b',
      'POST:b',
    ])
  })

  it('writes JSON columns as text, never NULL, and keeps null names', async () => {
    const project = await db.insertProject('a', '/a', '')
    await db.storeScannedRoutes(project, [
      { method: 'GET', uri: 'x', name: null, controller: null } as ScannedRoute,
    ])
    const [row] = await db.getRoutes(project)
    expect(row).toMatchObject({
      name: null,
      controller: null,
      middleware: '[]',
      parameters: '[]',
      body_fields: '[]',
    })
  })

  it('upserting a route answers its id', async () => {
    const project = await db.insertProject('a', '/a', '')
    const id = await db.upsertRoute(project, 'GET', 'x', null, null, '[]', '[]', '[]')
    expect(await db.upsertRoute(project, 'GET', 'x', 'n', null, '[]', '[]', '[]')).toBe(id)
    expect(id).toBeGreaterThan(0)
  })
})

describe('saved requests', () => {
  it('one row per route, rewritten whole, with the defaults for the two later columns', async () => {
    const project = await db.insertProject('a', '/a', '')
    const r = await db.upsertRoute(project, 'GET', 'x', null, null, '[]', '[]', '[]')
    await db.upsertSavedRequest(
      r,
      '{"id":"1"}',
      '{"b":2}',
      '[{"key":"q","value":"1","enabled":true}]',
      '[]',
    )
    expect(await db.getSavedRequest(r)).toMatchObject({
      route_id: r,
      parameters_values: '{"id":"1"}',
      body_values: '{"b":2}',
      query_values: '[{"key":"q","value":"1","enabled":true}]',
      headers_ref: '[]',
      query_field_enabled: '{}',
      send_as_object: 0,
    })
    await db.upsertSavedRequest(
      r,
      '{}',
      '{}',
      '[]',
      '[{"key":"X","value":"y","enabled":false}]',
      '{"page":true}',
      1,
    )
    expect(await db.getSavedRequest(r)).toMatchObject({
      headers_ref: '[{"key":"X","value":"y","enabled":false}]',
      query_field_enabled: '{"page":true}',
      send_as_object: 1,
    })
    expect(
      (raw().prepare('SELECT COUNT(*) AS n FROM saved_requests').get() as { n: number }).n,
    ).toBe(1)
    expect(logged('db')).toContain(`upsertSavedRequest — routeId=${r}`)
  })
})
