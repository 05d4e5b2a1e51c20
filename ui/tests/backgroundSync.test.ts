import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { calls, handle, installCredentialHost, installSqlHost, logged, resetHost } from './fakeHost'

import { logDatabaseLines } from './databaseLog'
vi.mock('../src/host/bridge', async () => (await import('./fakeHost')).bridgeModule)

let db: typeof import('../src/db')
let sync: typeof import('../src/services/routes/backgroundSync')
let sql: ReturnType<typeof installSqlHost>
let vault: ReturnType<typeof installCredentialHost>
let projectId: number

const scanned = (method: string, uri: string) => ({
  method,
  uri,
  name: null,
  controller: null,
  middleware: [],
  parameters: [],
  body_fields: [],
})

beforeEach(async () => {
  resetHost()
  sql = installSqlHost()
  vault = installCredentialHost()
  vi.resetModules()
  db = await import('../src/db')
  await logDatabaseLines(db)
  sync = await import('../src/services/routes/backgroundSync')
  projectId = await db.insertProject('shop', '/srv/shop', 'http://shop.test')
})

afterEach(() => sql.close())

function scanAnswers(routes: ReturnType<typeof scanned>[]) {
  handle('scan_project', () => ({ routes, errors: [] }))
}

const storedText = () =>
  (
    sql
      .open('sqlite:corvane.db')
      .prepare('SELECT settings FROM projects WHERE id = ?')
      .get(projectId) as { settings: string }
  ).settings

const scanCalls = () => calls.filter((c) => c.operation === 'scan_project')

describe('background sync', () => {
  it('stores the scanned routes and removes the stale ones', async () => {
    await db.storeScannedRoutes(projectId, [scanned('GET', 'api/old'), scanned('GET', 'api/users')])
    scanAnswers([scanned('GET', 'api/users'), scanned('POST', 'api/users')])
    await sync.syncProjectInBackground('/srv/shop', projectId)
    expect((await db.getRoutes(projectId)).map(db.routeKey)).toEqual([
      'GET:api/users',
      'POST:api/users',
    ])
    expect(logged('hidden-sync')).toEqual([`Synced 2 routes for project ${projectId}`])
    expect(logged('db')).toContain(`upsertRoutes — 2 routes synced (project=${projectId})`)
    expect(scanCalls()[0].args).toEqual({ projectPath: '/srv/shop', dockerConfig: null })
  })

  it.each([
    { label: 'no docker', docker: undefined, expected: null },
    { label: 'docker disabled', docker: { enabled: false, container_name: 'app' }, expected: null },
    {
      label: 'docker enabled with an empty name',
      docker: { enabled: true, container_name: '' },
      expected: { enabled: true, container_name: '' },
    },
  ])('$label: passes the stored docker object unchanged or null', async ({ docker, expected }) => {
    await db.updateProjectSettings(projectId, JSON.stringify(docker ? { docker } : {}))
    scanAnswers([])
    await sync.syncProjectInBackground('/srv/shop', projectId)
    expect(scanCalls()[0].args.dockerConfig).toEqual(expected)
  })

  it('prunes vanished excluded routes on the raw document, leaving favourites and other keys alone', async () => {
    const raw =
      '{"legacy":true,"excluded_routes":["GET:gone","GET:kept"],"favorite_routes":["GET:gone"],"auth":{"type":"bearer","bearer_token":"clear-token"}}'
    await db.updateProjectSettings(projectId, raw)
    scanAnswers([scanned('GET', 'kept')])
    await sync.syncProjectInBackground('/srv/shop', projectId)
    const doc = JSON.parse(storedText())
    expect(Object.keys(doc)).toEqual(['legacy', 'excluded_routes', 'favorite_routes', 'auth'])
    expect(doc.excluded_routes).toEqual(['GET:kept'])
    expect(doc.favorite_routes).toEqual(['GET:gone'])
    // The write moves the clear secret into the store like every other write.
    expect(doc.auth.bearer_token).toEqual({
      $credential: `corvane/project/${projectId}/auth/bearer_token`,
    })
    expect([...vault.entries.values()]).toEqual(['clear-token'])
  })

  it('leaves the document untouched when nothing excluded vanished', async () => {
    const raw = '{"excluded_routes":["GET:kept"]}'
    await db.updateProjectSettings(projectId, raw)
    scanAnswers([scanned('GET', 'kept')])
    const before = calls.length
    await sync.syncProjectInBackground('/srv/shop', projectId)
    expect(storedText()).toBe(raw)
    const writes = calls
      .slice(before)
      .filter((c) => String(c.args.query ?? '').startsWith('UPDATE projects'))
    expect(writes).toEqual([])
  })

  it.each([
    {
      label: 'a failing scan',
      setup: async () =>
        handle('scan_project', () => {
          throw new Error('PHP not found')
        }),
      message: 'PHP not found',
    },
    {
      label: 'an unreadable settings text',
      setup: async () => {
        await db.updateProjectSettings(projectId, '{bad')
        scanAnswers([])
      },
      message: '',
    },
    {
      label: 'a failing statement',
      setup: async () => {
        scanAnswers([scanned('GET', 'a')])
        sql.failOnce('INSERT INTO routes')
      },
      message: 'disk I/O error',
    },
  ])('$label is logged and never thrown', async ({ setup, message }) => {
    await setup()
    await expect(sync.syncProjectInBackground('/srv/shop', projectId)).resolves.toBeUndefined()
    const errors = logged('hidden-sync', 'ERROR')
    expect(errors).toHaveLength(1)
    expect(errors[0]).toMatch(
      new RegExp(`^Failed to sync routes for project ${projectId}: .*${message}`),
    )
    // The project is free again for the next sync.
    await db.updateProjectSettings(projectId, '{}')
    scanAnswers([])
    await sync.syncProjectInBackground('/srv/shop', projectId)
    expect(logged('hidden-sync')).toEqual([`Synced 0 routes for project ${projectId}`])
  })

  it('a second request for a project whose sync runs is dropped', async () => {
    scanAnswers([scanned('GET', 'a')])
    await Promise.all([
      sync.syncProjectInBackground('/srv/shop', projectId),
      sync.syncProjectInBackground('/srv/shop', projectId),
    ])
    expect(scanCalls()).toHaveLength(1)
  })

  it('a settings write issued during the sync is not undone by its pruning', async () => {
    const store = await import('../src/services/settings/settingsStore')
    await db.updateProjectSettings(projectId, '{"excluded_routes":["GET:gone"]}')
    let release!: () => void
    handle(
      'scan_project',
      () =>
        new Promise((resolve) => {
          release = () => resolve({ routes: [], errors: [] })
        }),
    )
    const running = sync.syncProjectInBackground('/srv/shop', projectId)
    await vi.waitFor(() => expect(release).toBeDefined())
    const write = store.writeSettingsPatch(projectId, () => storedText(), {
      preferred_ide: 'cursor',
    })
    release()
    await Promise.all([running, write])
    const doc = JSON.parse(storedText())
    expect([doc.preferred_ide, doc.excluded_routes]).toEqual(['cursor', []])
  })

  it('the project selected after a sync reads the pruned document, not its stale copy', async () => {
    const store = await import('../src/services/settings/settingsStore')
    const settings = await import('../src/services/settings/settings')
    await db.updateProjectSettings(projectId, '{"excluded_routes":["GET:gone"]}')
    const stale = (await db.getProjects())[0].settings
    scanAnswers([])
    await sync.syncProjectInBackground('/srv/shop', projectId)
    const fresh = await store.loadProjectSettings(projectId)
    expect(settings.readSettings(stale).excluded_routes).toEqual(['GET:gone'])
    expect(settings.readSettings(fresh).excluded_routes).toEqual([])
    await store.writeSettingsPatch(projectId, () => fresh, { preferred_ide: 'cursor' })
    expect(JSON.parse(storedText()).excluded_routes).toEqual([])
  })
})

describe('parseSyncArgs', () => {
  it.each<[string[], { sync: boolean; path: string | null }]>([
    [['corvane', '-s', '-p', '/srv/app'], { sync: true, path: '/srv/app' }],
    [['corvane', '--sync', '--path', '/a', '-p', '/b'], { sync: true, path: '/a' }],
    [['corvane', '-p', '/b', '--path', '/a'], { sync: false, path: '/a' }],
    [['corvane', '--sync', '--path'], { sync: true, path: null }],
    [['corvane', '--path', '-p', '/b'], { sync: false, path: '-p' }],
    [['corvane', '--sync=1', '--path=/a'], { sync: false, path: null }],
    [['corvane'], { sync: false, path: null }],
  ])('%j', (args, expected) => {
    expect(sync.parseSyncArgs(args)).toEqual(expected)
  })
})
