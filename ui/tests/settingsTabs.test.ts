// The Docker, environments, MCP and About tabs of the settings page, mounted over the real
// stores with a fake host: when each writes what, what it shows, and that nothing is written
// once a reset to defaults has been confirmed.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import type { Component } from 'vue'
import {
  calls,
  handle,
  installCredentialHost,
  installHttpHost,
  installSqlHost,
  logged,
  resetHost,
} from './fakeHost'
import type { ProjectRow } from '../src/db'

vi.mock('../src/host/bridge', async () => (await import('./fakeHost')).bridgeModule)
vi.setConfig({ testTimeout: 30_000 })
enableAutoUnmount(afterEach)

let sql: ReturnType<typeof installSqlHost>
let stores: typeof import('../src/stores/project')
let resets: typeof import('../src/stores/settingsReset')
let abouts: typeof import('../src/stores/projectAbout')

beforeEach(async () => {
  resetHost()
  sql = installSqlHost()
  installCredentialHost()
  installHttpHost(() => 'hang')
  vi.resetModules()
  stores = await import('../src/stores/project')
  resets = await import('../src/stores/settingsReset')
  abouts = await import('../src/stores/projectAbout')
  setActivePinia(createPinia())
})

afterEach(() => {
  resets.useSettingsResetStore().end()
  vi.useRealTimers()
  sql.close()
  document.body.innerHTML = ''
})

async function activate(settings: Record<string, unknown> = {}, path = '/srv/shop') {
  const db = await import('../src/db')
  const id = await db.insertProject('shop', path, 'http://shop.test')
  const project = stores.useProjectStore()
  const row: ProjectRow = {
    id,
    name: 'shop',
    path,
    base_url: 'http://shop.test',
    auth_token_ref: null,
    settings: JSON.stringify(settings),
    created_at: '',
    updated_at: '',
  }
  project.activeProject = row
  const writes = vi.spyOn(project, 'updateSettings')
  return { project, writes }
}

// The fake host answers on a later turn and the write queue chains several answers: let those
// turns run. Under fake timers a zero delay is one millisecond, so this moves the clock by
// 50 ms, well short of a 500 ms pause.
async function settle(): Promise<void> {
  for (let i = 0; i < 50; i++) {
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(1)
    else await new Promise((done) => setTimeout(done, 0))
  }
}

async function mountTab(name: string): Promise<VueWrapper> {
  const module = (await import(`../src/components/settings/${name}.vue`)) as { default: Component }
  const wrapper = mount(module.default, { attachTo: document.body })
  await settle()
  return wrapper
}

const stored = (project: ReturnType<typeof stores.useProjectStore>) =>
  JSON.parse(project.activeProject!.settings)

describe('DockerTab', () => {
  const dockerOn = { docker: { enabled: true, container_name: 'app', working_dir: '/app' } }

  it('"Enable Docker" stores the buffers as they are and then lists the containers', async () => {
    handle('list_docker_containers', () => ['app', 'db'])
    const { project } = await activate()
    const tab = await mountTab('DockerTab')
    expect(tab.text()).toContain(
      'Run artisan commands inside a Docker container instead of using local PHP.',
    )
    expect(calls.some((c) => c.operation === 'list_docker_containers')).toBe(false)
    await tab.get('[data-docker-enable]').trigger('click')
    await vi.waitFor(() => expect(tab.find('[data-docker-enabled]').exists()).toBe(true))
    expect(stored(project).docker).toEqual({
      enabled: true,
      container_name: '',
      working_dir: '/var/www/html',
    })
    await tab.get('[data-docker-dropdown]').trigger('click')
    await vi.waitFor(() =>
      expect(tab.findAll('[data-docker-container]').map((b) => b.text())).toEqual(['app', 'db']),
    )
    expect(tab.get('[data-docker-rescan]').attributes('disabled')).toBeDefined()
  })

  it.each<
    [string, (tab: VueWrapper, spy: unknown) => Promise<void>, boolean, Record<string, unknown>]
  >([
    [
      'choosing a container stores it at once',
      async (tab) => {
        await tab.get('[data-docker-dropdown]').trigger('click')
        await tab.get('[data-docker-container="web"]').trigger('click')
      },
      true,
      { container_name: 'web', working_dir: '/app' },
    ],
    [
      'typing a folder stores it once the pause is over',
      async (tab, spy) => {
        await tab.get('[data-docker-working-dir]').setValue('/srv/w')
        await vi.advanceTimersByTimeAsync(300)
        await tab.get('[data-docker-working-dir]').setValue('/srv/www')
        await vi.advanceTimersByTimeAsync(499)
        expect(spy).not.toHaveBeenCalled()
        await vi.advanceTimersByTimeAsync(1)
      },
      true,
      { container_name: 'app', working_dir: '/srv/www' },
    ],
    [
      'leaving the folder field stores it at once',
      async (tab) => {
        await tab.get('[data-docker-working-dir]').setValue('/srv/www')
        await tab.get('[data-docker-working-dir]').trigger('blur')
      },
      true,
      { container_name: 'app', working_dir: '/srv/www' },
    ],
    [
      'closing the page within the pause stores the folder',
      async (tab) => {
        await tab.get('[data-docker-working-dir]').setValue('/srv/www')
        tab.unmount()
      },
      true,
      { container_name: 'app', working_dir: '/srv/www' },
    ],
    [
      'closing the page without a pending edit stores nothing',
      async (tab) => {
        tab.unmount()
      },
      false,
      {},
    ],
    [
      'a reset confirmed within the pause stores nothing, then or at closing',
      async (tab) => {
        await tab.get('[data-docker-working-dir]').setValue('/srv/www')
        resets.useSettingsResetStore().begin()
        await vi.advanceTimersByTimeAsync(600)
        tab.unmount()
      },
      false,
      {},
    ],
    [
      'leaving the folder field once a reset is confirmed stores nothing',
      async (tab) => {
        await tab.get('[data-docker-working-dir]').setValue('/srv/www')
        resets.useSettingsResetStore().begin()
        await tab.get('[data-docker-working-dir]').trigger('blur')
        tab.unmount()
      },
      false,
      {},
    ],
    [
      'choosing a container once a reset is confirmed stores nothing',
      async (tab) => {
        resets.useSettingsResetStore().begin()
        await tab.get('[data-docker-dropdown]').trigger('click')
        await tab.get('[data-docker-container="web"]').trigger('click')
      },
      false,
      {},
    ],
  ])('%s', async (_label, act, writes, docker) => {
    handle('list_docker_containers', () => ['app', 'web'])
    const { project, writes: spy } = await activate(dockerOn)
    const tab = await mountTab('DockerTab')
    vi.useFakeTimers()
    await act(tab, spy)
    await settle()
    expect(spy).toHaveBeenCalledTimes(writes ? 1 : 0)
    if (writes) expect(stored(project).docker).toEqual({ enabled: true, ...docker })
    else expect(stored(project).docker).toEqual(dockerOn.docker)
  })

  it('a stored container that no longer runs stays chosen, and a failed listing shows its text', async () => {
    handle('list_docker_containers', () => {
      throw new Error('docker ps failed: Cannot connect to the Docker daemon\n')
    })
    await activate(dockerOn)
    const tab = await mountTab('DockerTab')
    expect(tab.get('[data-docker-chosen]').text()).toBe('app')
    await tab.get('[data-docker-dropdown]').trigger('click')
    expect(tab.get('[data-docker-list-error]').text()).toBe(
      'docker ps failed: Cannot connect to the Docker daemon',
    )
    expect(tab.findAll('[data-docker-container]')).toHaveLength(0)
  })

  it('no running containers: the drop-down says so and rescanning stays off', async () => {
    handle('list_docker_containers', () => [])
    await activate({ docker: { enabled: true, container_name: '', working_dir: '/var/www/html' } })
    const tab = await mountTab('DockerTab')
    await tab.get('[data-docker-dropdown]').trigger('click')
    expect(tab.get('[data-docker-list-empty]').text()).toBe('No running containers found')
    expect(tab.get('[data-docker-chosen]').text()).toBe('Select a container...')
    expect(tab.get('[data-docker-rescan]').attributes('disabled')).toBeDefined()
  })

  it('disabling and enabling again during one opening brings the container back', async () => {
    handle('list_docker_containers', () => ['app'])
    handle('check_docker_available', () => false)
    handle('open_project', () => {
      throw new Error('no php')
    })
    const { project } = await activate(dockerOn)
    const tab = await mountTab('DockerTab')
    await tab.get('[data-docker-disable]').trigger('click')
    await vi.waitFor(() =>
      expect(stored(project).docker).toEqual({
        enabled: false,
        container_name: '',
        working_dir: '/var/www/html',
      }),
    )
    await vi.waitFor(() => expect(tab.find('[data-docker-enable]').exists()).toBe(true))
    await tab.get('[data-docker-enable]').trigger('click')
    await vi.waitFor(() => expect(stored(project).docker).toEqual(dockerOn.docker))
  })
})

describe('LiveRequestTab', () => {
  const env = (name: string, extra: Record<string, unknown> = {}) => ({
    name,
    color: '#ef4444',
    url: `https://${name.toLowerCase()}.test`,
    is_local: false,
    ...extra,
  })
  const names = (project: ReturnType<typeof stores.useProjectStore>) =>
    (stored(project).live_request.environments as { name: string }[]).map((e) => e.name)

  it.each<[number, number, number, string]>([
    [2, 0, 1, 'B'],
    [2, 1, 0, 'Local'],
    [3, 0, 2, 'C'],
    [1, 2, 1, 'A'],
  ])(
    'with active_index %i, removing the environment at %i stores active_index %i (%s)',
    async (active, removed, index, name) => {
      const { project } = await activate({
        live_request: { environments: [env('A'), env('B'), env('C')], active_index: active },
      })
      const tab = await mountTab('LiveRequestTab')
      await tab.findAll('[data-env-remove]')[removed].trigger('click')
      await vi.waitFor(() => expect(names(project)).toHaveLength(2))
      expect(stored(project).live_request.active_index).toBe(index)
      expect(project.activeEnvironment.name).toBe(name)
    },
  )

  it('a shown secret and an open panel stay with their environment when one before it goes', async () => {
    const auth = (password: string) => ({
      auth: { type: 'basic', basic_username: 'u', basic_password: password },
    })
    const { project } = await activate({
      live_request: {
        environments: [env('A', auth('pa')), env('B', auth('pb')), env('C', auth('pc'))],
        active_index: 0,
      },
    })
    const tab = await mountTab('LiveRequestTab')
    const cards = () => tab.findAll('[data-env-card]')
    await cards()[0].get('[data-env-override-toggle]').trigger('click')
    await cards()[0].get('[data-env-basic-password] [data-field-reveal]').trigger('click')
    await cards()[2].get('[data-env-override-toggle]').trigger('click')
    expect(cards()[0].get('[data-env-basic-password] [data-field-input]').attributes('type')).toBe(
      'text',
    )
    await cards()[0].get('[data-env-remove]').trigger('click')
    await vi.waitFor(() => expect(names(project)).toEqual(['B', 'C']))
    // B now stands first: collapsed, as it was; C keeps its open panel with the secret masked.
    expect(cards()[0].find('[data-env-auth-panel]').exists()).toBe(false)
    expect(cards()[1].get('[data-env-basic-password] [data-field-input]').attributes('type')).toBe(
      'password',
    )
    expect(
      (cards()[1].get('[data-env-basic-password] [data-field-input]').element as HTMLInputElement)
        .value,
    ).toBe('pc')
  })

  it.each<[string, string | null]>([
    ['localhost:8000', 'URL must start with http:// or https://'],
    ['staging', 'Invalid URL'],
    ['', 'URL is required'],
    ['http://staging.test:8080', null],
    [
      'https://dev:s3cret@staging.test',
      'Remove the user name and password from the URL and use Basic authentication instead.',
    ],
  ])('typing %j in the URL shows %j before the field is left', async (url, error) => {
    const { writes } = await activate({
      live_request: { environments: [env('A')], active_index: 0 },
    })
    const tab = await mountTab('LiveRequestTab')
    vi.useFakeTimers()
    await tab.get('[data-env-url]').setValue(url)
    expect(
      tab.find('[data-env-url-error]').exists() ? tab.get('[data-env-url-error]').text() : null,
    ).toBe(error)
    await vi.advanceTimersByTimeAsync(500)
    await settle()
    expect(writes).toHaveBeenCalledTimes(error === null ? 1 : 0)
  })

  it('a pasted 15-character name keeps its first 10 in the field and the document', async () => {
    const { project } = await activate({
      live_request: { environments: [env('A')], active_index: 0 },
    })
    const tab = await mountTab('LiveRequestTab')
    const input = tab.get('[data-env-name]')
    await input.setValue('Production-East')
    expect((input.element as HTMLInputElement).value).toBe('Production')
    await input.trigger('blur')
    await vi.waitFor(() => expect(names(project)).toEqual(['Production']))
  })

  it('an invalid environment holds back every other edit; fixing it stores them all', async () => {
    const { project, writes } = await activate({
      live_request: { environments: [env('A'), env('B')], active_index: 0 },
    })
    const tab = await mountTab('LiveRequestTab')
    const cards = () => tab.findAll('[data-env-card]')
    await cards()[0].get('[data-env-url]').setValue('staging')
    await cards()[0].get('[data-env-url]').trigger('blur')
    await cards()[1].get('[data-env-confirm]').setValue(true)
    await settle()
    expect(writes).not.toHaveBeenCalled()
    await cards()[0].get('[data-env-url]').setValue('https://staging.test')
    await cards()[0].get('[data-env-url]').trigger('blur')
    await vi.waitFor(() =>
      expect(stored(project).live_request.environments[1].require_confirmation).toBe(true),
    )
    expect(stored(project).live_request.environments[0].url).toBe('https://staging.test')
  })

  it.each<[string, (tab: VueWrapper) => Promise<void>, boolean]>([
    [
      'a new environment closed at once is not stored',
      async (tab) => {
        await tab.get('[data-env-add]').trigger('click')
        tab.unmount()
      },
      false,
    ],
    [
      'a pending name edit is stored at closing',
      async (tab) => {
        await tab.get('[data-env-name]').setValue('Prod')
        tab.unmount()
      },
      true,
    ],
    [
      'a pending name edit is dropped once a reset is confirmed',
      async (tab) => {
        await tab.get('[data-env-name]').setValue('Prod')
        resets.useSettingsResetStore().begin()
        await vi.advanceTimersByTimeAsync(600)
        tab.unmount()
      },
      false,
    ],
    [
      'leaving the name field once a reset is confirmed stores nothing',
      async (tab) => {
        await tab.get('[data-env-name]').setValue('Prod')
        resets.useSettingsResetStore().begin()
        await tab.get('[data-env-name]').trigger('blur')
        tab.unmount()
      },
      false,
    ],
    [
      'removing an environment once a reset is confirmed stores nothing',
      async (tab) => {
        resets.useSettingsResetStore().begin()
        await tab.get('[data-env-remove]').trigger('click')
      },
      false,
    ],
  ])('%s', async (_label, act, writes) => {
    const { project, writes: spy } = await activate({
      live_request: { environments: [env('A')], active_index: 1 },
    })
    const tab = await mountTab('LiveRequestTab')
    vi.useFakeTimers()
    await act(tab)
    await settle()
    expect(spy).toHaveBeenCalledTimes(writes ? 1 : 0)
    expect(names(project)).toEqual([writes ? 'Prod' : 'A'])
  })

  it('"Authenticate" in one panel logs in at that environment\'s URL, and every panel shows the token', async () => {
    const http = installHttpHost((request) =>
      request.url === 'https://b.test/auth'
        ? { status: 200, body: JSON.stringify({ token: 'tok-1' }) }
        : { status: 404 },
    )
    const bearer = (endpoint: string) => ({
      auth: {
        type: 'bearer',
        bearer_auto: true,
        bearer_auto_endpoint: endpoint,
        bearer_auto_token_path: 'token',
        bearer_auto_fields: [{ key: 'email', value: 'dev@b.test', is_secret: false }],
      },
    })
    const { writes } = await activate({
      live_request: {
        environments: [env('A', bearer('/login')), env('B', bearer('/auth'))],
        active_index: 0,
      },
    })
    const tab = await mountTab('LiveRequestTab')
    for (const toggle of tab.findAll('[data-env-override-toggle]')) await toggle.trigger('click')
    await tab.findAll('[data-authenticate]')[1].trigger('click')
    await vi.waitFor(() =>
      expect(tab.findAll('[data-login-state-text]').map((t) => t.text())).toEqual([
        'Token acquired',
        'Token acquired',
      ]),
    )
    expect(http.requests.map((r) => `${r.method} ${r.url} ${r.body?.text}`)).toEqual([
      'POST https://b.test/auth {"email":"dev@b.test"}',
    ])
    expect(writes).toHaveBeenCalledTimes(1)
    expect(tab.findAll('[data-end-login]').map((b) => b.text())).toEqual([
      'Clear Token',
      'Clear Token',
    ])
  })

  it('an override starts as "none", opens its panel, and Sanctum brings the default login rows', async () => {
    const { project } = await activate({
      auth: { type: 'bearer' },
      live_request: { environments: [env('A')], active_index: 1 },
    })
    const tab = await mountTab('LiveRequestTab')
    expect(tab.get('[data-env-project-auth]').text()).toBe(
      'Using project authentication (Bearer Token)',
    )
    await tab.get('[data-env-override]').trigger('click')
    await vi.waitFor(() =>
      expect(stored(project).live_request.environments[0].auth).toEqual({ type: 'none' }),
    )
    expect(tab.find('[data-env-auth-panel]').exists()).toBe(true)
    await tab.get('[data-env-auth-type="sanctum"]').trigger('click')
    await vi.waitFor(() => expect(project.activeEnvironment.auth?.type).toBe('sanctum'))
    expect(
      tab.findAll('[data-login-key]').map((f) => (f.element as HTMLInputElement).value),
    ).toEqual(['email', 'password'])
    await tab.get('[data-env-override-remove]').trigger('click')
    await vi.waitFor(() =>
      expect(stored(project).live_request.environments[0].auth).toBeUndefined(),
    )
  })
})

describe('McpServerTab', () => {
  function mcpHost({
    port = 39821,
    running = null as number | null,
    startError = null as string | null,
  } = {}) {
    const state = { running }
    handle('read_mcp_config', () => ({ port }))
    handle('get_mcp_status', () => state.running)
    handle('write_mcp_config', () => null)
    handle('start_mcp_server', ({ port: asked }) => {
      if (startError) throw new Error(startError)
      state.running = Number(asked)
      return null
    })
    handle('stop_mcp_server', () => {
      state.running = null
      return null
    })
    return state
  }
  const commands = (name: string) => calls.filter((c) => c.operation === name).map((c) => c.args)

  it.each<[string, number | string]>([
    ['80', 10000],
    ['70000', 65535],
    ['', 39821],
    ['45000', 45000],
  ])('typing %j and leaving the field stores %j', async (typed, port) => {
    mcpHost()
    const tab = await mountTab('McpServerTab')
    await tab.get('[data-mcp-port]').setValue(typed)
    await tab.get('[data-mcp-port]').trigger('blur')
    await settle()
    expect(commands('write_mcp_config')).toEqual([{ config: { port } }])
    expect((tab.get('[data-mcp-port]').element as HTMLInputElement).value).toBe(String(port))
    expect(logged('mcp')).toEqual(port === 39821 ? [] : [`MCP port changed to ${port}`])
  })

  it('the snippets follow the field as typed, before it is clamped', async () => {
    mcpHost()
    const tab = await mountTab('McpServerTab')
    for (const toggle of tab.findAll('[data-mcp-section-toggle]')) await toggle.trigger('click')
    await tab.get('[data-mcp-port]').setValue('80')
    expect(tab.get('[data-snippet="cli_claude"]').text()).toBe(
      'claude mcp add corvane --transport http http://localhost:80/mcp',
    )
  })

  it('while the server runs, the status and snippets name the port it listens on', async () => {
    mcpHost({ port: 40000, running: 45000 })
    const tab = await mountTab('McpServerTab')
    for (const toggle of tab.findAll('[data-mcp-section-toggle]')) await toggle.trigger('click')
    expect(tab.get('[data-mcp-switch]').text()).toBe('ON')
    expect(tab.get('[data-mcp-status]').text()).toBe('Port 45000')
    expect((tab.get('[data-mcp-port]').element as HTMLInputElement).value).toBe('40000')
    for (const snippet of tab.findAll('[data-snippet]'))
      expect(snippet.text()).toContain('http://localhost:45000/mcp')
    await tab.get('[data-mcp-switch]').trigger('click')
    await settle()
    expect(tab.get('[data-mcp-status]').text()).toBe('Off')
    expect(tab.get('[data-snippet="cli_claude"]').text()).toContain('http://localhost:40000/mcp')
  })

  it('switching on starts at the field port; a taken port shows the error and stays off', async () => {
    const message = 'Port 39821 is already in use. Choose a different port.'
    mcpHost({ startError: message })
    const tab = await mountTab('McpServerTab')
    await tab.get('[data-mcp-switch]').trigger('click')
    await settle()
    expect(commands('start_mcp_server')).toEqual([{ port: 39821 }])
    expect(tab.get('[data-mcp-error]').text()).toBe(message)
    expect(tab.get('[data-mcp-switch]').text()).toBe('OFF')
  })

  it('a failed start shown once is not shown again when the tab opens anew', async () => {
    mcpHost({ startError: 'Port 39821 is already in use. Choose a different port.' })
    const tab = await mountTab('McpServerTab')
    await tab.get('[data-mcp-switch]').trigger('click')
    await settle()
    expect(tab.find('[data-mcp-error]').exists()).toBe(true)
    tab.unmount()
    const again = await mountTab('McpServerTab')
    expect(again.find('[data-mcp-error]').exists()).toBe(false)
    expect(again.get('[data-mcp-switch]').text()).toBe('OFF')
  })

  it.each<[string, boolean, string[]]>([
    [
      'the pause ends while it runs: saved and restarted',
      false,
      ['write_mcp_config', 'stop_mcp_server', 'start_mcp_server'],
    ],
    ['the page closes within the pause: saved only', true, ['write_mcp_config']],
  ])('a port typed, then the server switched on, and %s', async (_label, close, after) => {
    mcpHost()
    const tab = await mountTab('McpServerTab')
    vi.useFakeTimers()
    await tab.get('[data-mcp-port]').setValue('41000')
    await tab.get('[data-mcp-switch]').trigger('click')
    await settle()
    expect(commands('start_mcp_server')).toEqual([{ port: 41000 }])
    const before = calls.length
    if (close) tab.unmount()
    else await vi.advanceTimersByTimeAsync(500)
    await settle()
    expect(
      calls
        .slice(before)
        .map((c) => c.operation)
        .filter((op) => op !== 'append_log'),
    ).toEqual(after)
    expect(commands('write_mcp_config')).toEqual([{ config: { port: 41000 } }])
  })

  it('a reset confirmed within the pause writes no port', async () => {
    mcpHost()
    const tab = await mountTab('McpServerTab')
    vi.useFakeTimers()
    await tab.get('[data-mcp-port]').setValue('41000')
    resets.useSettingsResetStore().begin()
    await vi.advanceTimersByTimeAsync(600)
    tab.unmount()
    await settle()
    expect(commands('write_mcp_config')).toEqual([])
  })

  it('unreadable configuration and status show 39821 and off, with warnings', async () => {
    handle('read_mcp_config', () => {
      throw new Error('bad file')
    })
    handle('get_mcp_status', () => {
      throw new Error('poisoned lock: another task failed inside')
    })
    const tab = await mountTab('McpServerTab')
    expect((tab.get('[data-mcp-port]').element as HTMLInputElement).value).toBe('39821')
    expect(tab.get('[data-mcp-switch]').text()).toBe('OFF')
    expect(logged('mcp', 'WARN')).toEqual([
      'Failed to read MCP config: bad file',
      'Failed to get MCP status: poisoned lock: another task failed inside',
    ])
  })
})

describe('AboutTab', () => {
  const rows = (tab: VueWrapper) =>
    tab
      .findAll('[data-about-row]')
      .map((row) => `${row.attributes('data-about-row')}=${row.get('[data-about-value]').text()}`)

  it('shows the facts fetched for the open project and copies them as text', async () => {
    handle('get_project_about', () => ({
      git_branch: 'main',
      git_tag: '',
      laravel_version: '11.9.0',
      php_version: '8.3.1',
      composer_version: null,
    }))
    const writes: string[] = []
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: async (t: string) => void writes.push(t) },
    })
    await activate({ docker: { enabled: true, container_name: '', working_dir: '/var/www/html' } })
    const tab = await mountTab('AboutTab')
    expect(calls.find((c) => c.operation === 'get_project_about')?.args).toEqual({
      projectPath: '/srv/shop',
      dockerConfig: { enabled: true, container_name: '', working_dir: '/var/www/html' },
    })
    expect(rows(tab)).toEqual([
      'Project Name=shop',
      'Project Directory=/srv/shop',
      'Git Branch=main',
      'Laravel Version=11.9.0',
      'PHP Version=8.3.1',
      'Composer Version=—',
      'URL=http://shop.test',
    ])
    await tab.get('[data-about-copy]').trigger('click')
    await settle()
    expect(writes).toEqual([
      'Project Name: shop\nProject Directory: /srv/shop\nGit Branch: main\nLaravel Version: 11.9.0\nPHP Version: 8.3.1\nComposer Version: —\nURL: http://shop.test',
    ])
  })

  it('a late answer for the project open before is not shown for this one', async () => {
    const answers: Record<string, (value: unknown) => void> = {}
    handle(
      'get_project_about',
      ({ projectPath }) => new Promise((done) => (answers[String(projectPath)] = done)),
    )
    const { project } = await activate({}, '/srv/old')
    const first = await mountTab('AboutTab')
    first.unmount()
    project.activeProject = {
      ...project.activeProject!,
      name: 'blog',
      path: '/srv/blog',
      base_url: '',
    }
    const tab = await mountTab('AboutTab')
    answers['/srv/blog']({ laravel_version: '12.0.0' })
    await settle()
    answers['/srv/old']({ laravel_version: '9.0.0', git_branch: 'old' })
    await settle()
    expect(rows(tab)).toEqual([
      'Project Name=blog',
      'Project Directory=/srv/blog',
      'Laravel Version=12.0.0',
      'PHP Version=—',
      'Composer Version=—',
      'URL=—',
    ])
    expect(abouts.useProjectAboutStore().path).toBe('/srv/blog')
  })

  it('while the facts load, only the loading line shows; "Submit Bug Report" emits the menu event', async () => {
    handle('get_project_about', () => new Promise(() => {}))
    const bridge = await import('../src/host/bridge')
    const emitted = vi.spyOn(bridge, 'emit')
    await activate()
    const tab = await mountTab('AboutTab')
    expect(tab.get('[data-about-loading]').text()).toBe('Loading project info...')
    expect(tab.find('[data-about-facts]').exists()).toBe(false)
    await tab.get('[data-about-bug-report]').trigger('click')
    expect(emitted).toHaveBeenCalledWith('menu-bug-report')
  })
})
