import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installCredentialHost, installSqlHost, logged, resetHost } from './fakeHost'

vi.mock('../src/host/bridge', async () => (await import('./fakeHost')).bridgeModule)

type Modules = {
  db: typeof import('../src/db')
  store: typeof import('../src/services/settings/settingsStore')
  settings: typeof import('../src/services/settings/settings')
}
let m: Modules
let sql: ReturnType<typeof installSqlHost>
let vault: ReturnType<typeof installCredentialHost>
let projectId: number

beforeEach(async () => {
  resetHost()
  sql = installSqlHost()
  vault = installCredentialHost()
  vi.resetModules()
  m = {
    db: await import('../src/db'),
    store: await import('../src/services/settings/settingsStore'),
    settings: await import('../src/services/settings/settings'),
  }
  projectId = await m.db.insertProject('shop', '/srv/shop', 'http://shop.test')
})

afterEach(() => sql.close())

const storedText = () =>
  (
    sql
      .open('sqlite:corvane.db')
      .prepare('SELECT settings FROM projects WHERE id = ?')
      .get(projectId) as { settings: string }
  ).settings

// What the page holds for the project, as the project store keeps it.
function pageCopy(initial = '{}') {
  const page = { text: initial }
  return {
    page,
    write: (patch: Parameters<typeof m.store.writeSettingsPatch>[2]) =>
      m.store
        .writeSettingsPatch(projectId, () => page.text, patch)
        .then((text) => {
          page.text = text
          return text
        }),
  }
}

const secretAuth = {
  type: 'bearer' as const,
  bearer_token: 'tok-123',
  basic_password: '',
  bearer_auto_fields: [
    { key: 'email', value: 'a@b.c', is_secret: false },
    { key: 'password', value: 'hunter2', is_secret: true },
  ],
}

describe('stored credentials', () => {
  it('secrets go to the credential store and only references reach the database', async () => {
    const { page, write } = pageCopy()
    await write({
      auth: secretAuth,
      live_request: {
        environments: [
          {
            name: 'Prod',
            color: '#ef4444',
            url: 'https://p',
            is_local: false,
            auth: { type: 'basic', basic_username: 'u', basic_password: 'pw' },
          },
        ],
        active_index: 0,
      },
    })

    const text = storedText()
    for (const secret of ['tok-123', 'hunter2', '"pw"']) expect(text).not.toContain(secret)
    const doc = JSON.parse(text)
    expect(doc.auth.bearer_token).toEqual({
      $credential: `corvane/project/${projectId}/auth/bearer_token`,
    })
    expect(doc.auth.basic_password).toBe('')
    expect(doc.auth.bearer_auto_fields[0].value).toBe('a@b.c')
    expect(doc.live_request.environments[0].auth.basic_password).toEqual({
      $credential: `corvane/project/${projectId}/live_request/environments/0/auth/basic_password`,
    })
    expect([...vault.entries.values()].sort()).toEqual(['hunter2', 'pw', 'tok-123'])

    // The page holds the resolved values, and reading the row again gives the same.
    expect(m.settings.readSettings(page.text).auth.bearer_token).toBe('tok-123')
    const loaded = m.settings.readSettings(await m.store.loadProjectSettings(projectId))
    expect(loaded.auth).toEqual(secretAuth)
    expect(loaded.live_request.environments[0].auth?.basic_password).toBe('pw')
  })

  it('a clear password from an older document reads as it is and moves to the store on the next write', async () => {
    await m.db.updateProjectSettings(
      projectId,
      '{"auth":{"type":"basic","basic_username":"u","basic_password":"old-secret"}}',
    )
    const { page, write } = pageCopy(await m.store.loadProjectSettings(projectId))
    expect(m.settings.readSettings(page.text).auth.basic_password).toBe('old-secret')
    await write({ preferred_ide: 'cursor' })
    expect(storedText()).not.toContain('old-secret')
    expect(
      m.settings.readSettings(await m.store.loadProjectSettings(projectId)).auth.basic_password,
    ).toBe('old-secret')
  })

  it('a missing entry reads as an empty value with a warning', async () => {
    await pageCopy().write({ auth: { type: 'bearer', bearer_token: 'gone-soon' } })
    vault.entries.clear()
    const loaded = m.settings.readSettings(await m.store.loadProjectSettings(projectId))
    expect(loaded.auth.bearer_token).toBe('')
    expect(logged('project', 'WARN')).toEqual([
      `Credential not found: corvane/project/${projectId}/auth/bearer_token`,
    ])
  })

  it('an unreachable store fails the write and writes nothing in the clear', async () => {
    const before = storedText()
    vault.available = false
    const { page, write } = pageCopy()
    await expect(write({ auth: { type: 'bearer', bearer_token: 'secret' } })).rejects.toMatch(
      /^Credential store unavailable: /,
    )
    expect(storedText()).toBe(before)
    expect(page.text).toBe('{}')
  })

  it('an unreachable store fails the read instead of answering empty secrets', async () => {
    await pageCopy().write({ auth: { type: 'bearer', bearer_token: 'kept' } })
    vault.available = false
    await expect(m.store.loadProjectSettings(projectId)).rejects.toMatch(
      /^Credential store unavailable/,
    )
  })

  it('an emptied or removed secret loses its entry after the write', async () => {
    const { write } = pageCopy()
    await write({
      auth: secretAuth,
      live_request: {
        environments: [
          {
            name: 'A',
            color: '#ef4444',
            url: 'https://a',
            is_local: false,
            auth: { type: 'bearer', bearer_token: 'ta' },
          },
          {
            name: 'B',
            color: '#f97316',
            url: 'https://b',
            is_local: false,
            auth: { type: 'bearer', bearer_token: 'tb' },
          },
        ],
        active_index: 0,
      },
    })
    await write({
      auth: { bearer_token: undefined },
      live_request: {
        environments: [
          {
            name: 'B',
            color: '#f97316',
            url: 'https://b',
            is_local: false,
            auth: { type: 'bearer', bearer_token: 'tb' },
          },
        ],
        active_index: 0,
      },
    })
    expect(Object.fromEntries(vault.entries)).toEqual({
      [`corvane/project/${projectId}/auth/bearer_auto_fields/1/value`]: 'hunter2',
      [`corvane/project/${projectId}/live_request/environments/0/auth/bearer_token`]: 'tb',
    })
  })

  it('removing a project removes its rows and its entries', async () => {
    const other = await m.db.insertProject('other', '/srv/other', '')
    await pageCopy().write({ auth: secretAuth })
    await m.store.writeSettingsPatch(other, () => '{}', {
      auth: { type: 'bearer', bearer_token: 'mine' },
    })
    await m.store.deleteProjectWithSecrets(projectId)
    expect([...vault.entries.values()]).toEqual(['mine'])
    expect((await m.db.getProjects()).map((p) => p.id)).toEqual([other])
  })
})

describe('write order', () => {
  it('two writes issued back to back both reach the stored document', async () => {
    const { page, write } = pageCopy()
    await Promise.all([write({ request_timeout: 30 }), write({ preferred_ide: 'sublime' })])
    const stored = m.settings.readSettings(storedText())
    expect([stored.request_timeout, stored.preferred_ide]).toEqual([30, 'sublime'])
    expect(page.text).toBe(storedText())
  })

  it('a failed write fails only itself; the writes after it go through', async () => {
    const { write } = pageCopy()
    sql.failOnce('UPDATE projects SET settings')
    const results = await Promise.allSettled([
      write({ request_timeout: 30 }),
      write({ preferred_ide: 'sublime' }),
      write({ enforce_required_fields: true }),
    ])
    expect(results.map((r) => r.status)).toEqual(['rejected', 'fulfilled', 'fulfilled'])
    const stored = m.settings.readSettings(storedText())
    expect([stored.request_timeout, stored.preferred_ide, stored.enforce_required_fields]).toEqual([
      10,
      'sublime',
      true,
    ])
  })

  it('a failed first write leaves the page copy unchanged', async () => {
    const { page, write } = pageCopy()
    sql.failOnce('UPDATE projects SET settings')
    await expect(write({ request_timeout: 30 })).rejects.toBe('disk I/O error')
    expect(page.text).toBe('{}')
  })
})
