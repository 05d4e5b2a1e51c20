// A background sync of the fixture Laravel project with the program's real scan: the scan runs
// in the corvane-invoke tool (built with the native side), the database is real SQLite.
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { spawnSync } from 'node:child_process'
import { existsSync, readFileSync } from 'node:fs'
import { delimiter, resolve } from 'node:path'
import { handle, installCredentialHost, installSqlHost, logged, resetHost } from './fakeHost'

vi.mock('../src/host/bridge', async () => (await import('./fakeHost')).bridgeModule)

const root = resolve(__dirname, '../..')
const invokeTool = resolve(root, 'build/tests/corvane-invoke')
const fixture = resolve(root, 'tests/fixtures/laravel-app')
const expected = JSON.parse(
  readFileSync(resolve(root, 'tests/fixtures/expected/laravel-app-scan.json'), 'utf8'),
) as { routes: { method: string; uri: string }[] }

let sql: ReturnType<typeof installSqlHost>

beforeEach(() => {
  resetHost()
  sql = installSqlHost()
  installCredentialHost()
  vi.resetModules()
  handle('scan_project', (args) => {
    const request = JSON.stringify({ cmd: 'scan_project', args, id: 1 })
    const run = spawnSync(invokeTool, [], {
      input: `${request}\n`,
      encoding: 'utf8',
      timeout: 60000,
      env: {
        ...process.env,
        PATH: `${resolve(root, 'tests/fixtures/bin')}${delimiter}${process.env.PATH}`,
      },
    })
    const answer = JSON.parse(run.stdout.trim().split('\n')[0])
    if ('error' in answer) throw new Error(answer.error)
    return answer.ok
  })
})

afterEach(() => sql.close())

it.skipIf(!existsSync(invokeTool))(
  'a background sync of the fixture project stores its routes and prunes stale ones',
  async () => {
    const db = await import('../src/db')
    const { syncProjectInBackground } = await import('../src/services/routes/backgroundSync')
    const id = await db.insertProject('laravel-app', fixture, 'http://localhost')
    await db.storeScannedRoutes(id, [
      {
        method: 'GET',
        uri: 'users',
        name: null,
        controller: null,
        middleware: [],
        parameters: [],
        body_fields: [],
      },
      {
        method: 'DELETE',
        uri: 'gone',
        name: null,
        controller: null,
        middleware: [],
        parameters: [],
        body_fields: [],
      },
    ])
    const usersId = (await db.getRoutes(id)).find((r) => r.uri === 'users')?.id
    await db.updateProjectSettings(id, '{"excluded_routes":["DELETE:gone","GET:users"]}')

    await syncProjectInBackground(fixture, id)

    expect(logged('hidden-sync', 'ERROR')).toEqual([])
    const rows = await db.getRoutes(id)
    expect(rows.map(db.routeKey).sort()).toEqual(expected.routes.map(db.routeKey).sort())
    expect(rows.find((r) => r.uri === 'users' && r.method === 'GET')?.id).toBe(usersId)
    const users = rows.find((r) => r.uri === 'users/{user}' && r.method === 'PUT')
    expect(JSON.parse(users!.parameters)).toEqual(['user'])
    const settings = JSON.parse((await db.getProjects())[0].settings)
    expect(settings.excluded_routes).toEqual(['GET:users'])
    expect(logged('hidden-sync')).toEqual([
      `Synced ${expected.routes.length} routes for project ${id}`,
    ])
  },
  90000,
)
