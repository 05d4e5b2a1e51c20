import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, ref } from 'vue'
import {
  calls,
  handle,
  installCredentialHost,
  installHttpHost,
  installSqlHost,
  logged,
  resetHost,
} from './fakeHost'

vi.mock('../src/host/bridge', async () => (await import('./fakeHost')).bridgeModule)

// Each test waits for what it needs and for nothing else; no clock ends a test here.
vi.setConfig({ testTimeout: 60000, hookTimeout: 0 })

let sql: ReturnType<typeof installSqlHost>
let http: ReturnType<typeof installHttpHost>
let stores: typeof import('../src/stores/project')
let logins: typeof import('../src/stores/login')
let confirms: typeof import('../src/stores/confirm')
let resets: typeof import('../src/stores/settingsReset')
let SettingsPage: typeof import('../src/components/settings/SettingsPage.vue').default

const BASE_URL = 'http://shop.test'

// The tabs built elsewhere are not what these checks are about.
const STUBS = { DockerTab: true, LiveRequestTab: true, McpServerTab: true, AboutTab: true }

beforeEach(async () => {
  resetHost()
  sql = installSqlHost()
  installCredentialHost()
  http = installHttpHost(() => ({ status: 204 }))
  handle('stop_mcp_server', () => null)
  handle('write_mcp_config', () => null)
  vi.resetModules()
  stores = await import('../src/stores/project')
  logins = await import('../src/stores/login')
  confirms = await import('../src/stores/confirm')
  resets = await import('../src/stores/settingsReset')
  SettingsPage = (await import('../src/components/settings/SettingsPage.vue')).default
  setActivePinia(createPinia())
})

afterEach(() => {
  vi.useRealTimers()
  sql.close()
  document.body.innerHTML = ''
})

const login = () => logins.useLoginStore()

async function activeProject(settings: Record<string, unknown> = {}) {
  const db = await import('../src/db')
  const id = await db.insertProject('shop', '/srv/shop', BASE_URL)
  if (Object.keys(settings).length > 0) await db.updateProjectSettings(id, JSON.stringify(settings))
  const project = stores.useProjectStore()
  project.activeProject = (await db.getProjects())[0]
  return project
}

function storedSettings(): Record<string, unknown> {
  const row = sql.open('sqlite:corvane.db').prepare('SELECT settings FROM projects').get() as {
    settings: string
  }
  return JSON.parse(row.settings) as Record<string, unknown>
}

// The page inside a frame that removes it on `close`, as the application frame does.
function mountPage() {
  const open = ref(true)
  const Frame = defineComponent(
    () => () => (open.value ? h(SettingsPage, { onClose: () => (open.value = false) }) : null),
  )
  const wrapper = mount(Frame, { attachTo: document.body, global: { stubs: STUBS } })
  return { wrapper, open, close: () => (open.value = false) }
}

const shownTab = (wrapper: VueWrapper) =>
  wrapper
    .findAll('[data-settings-panel]')
    .find((panel) => (panel.element as HTMLElement).style.display !== 'none')
    ?.attributes('data-settings-panel')

function keydown(key: string, held: Partial<KeyboardEventInit> = {}) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...held })
  ;(document.activeElement ?? document.body).dispatchEvent(event)
  return event
}

// The reset has run to its end: it says so, and the tabs may save again.
async function resetDone(): Promise<void> {
  const toasts = await import('../src/stores/toast')
  await vi.waitFor(() =>
    expect(toasts.useToastStore().toasts.map((toast) => toast.message)).toContain(
      'Settings reset to defaults',
    ),
  )
  expect(resets.useSettingsResetStore().resetting).toBe(false)
}

const wait = async () => {
  for (let i = 0; i < 5; i++) await flushPromises()
}

// Every write of the document has reached the database.
async function writesDone(): Promise<void> {
  const settings = await import('../src/services/settings/settingsStore')
  await settings.queueSettingsWrite(async () => undefined)
}

describe('SettingsPage', () => {
  it('opens on General, or on the pending tab, which it clears; a tab pending while open is shown too', async () => {
    const project = await activeProject()
    const first = mountPage()
    await wait()
    expect(shownTab(first.wrapper)).toBe('general')
    first.wrapper.unmount()

    project.pendingSettingsTab = 'docker'
    const second = mountPage()
    await wait()
    expect(shownTab(second.wrapper)).toBe('docker')
    expect(project.pendingSettingsTab).toBeNull()
    project.pendingSettingsTab = 'about'
    await wait()
    expect(shownTab(second.wrapper)).toBe('about')
    expect(project.pendingSettingsTab).toBeNull()
  })

  it('Control with a digit picks the tab and its default is prevented; badges show only while Control is held', async () => {
    await activeProject()
    const { wrapper } = mountPage()
    await wait()
    expect(wrapper.findAll('[data-tab-digit]')).toHaveLength(0)
    keydown('Control', { ctrlKey: true })
    await wait()
    expect(wrapper.findAll('[data-tab-digit]').map((badge) => badge.text())).toEqual([
      '1',
      '2',
      '3',
      '4',
      '5',
      '6',
      '7',
      '8',
    ])
    const digit = keydown('7', { ctrlKey: true })
    await wait()
    expect(digit.defaultPrevented).toBe(true)
    expect(shownTab(wrapper)).toBe('shortcuts')
    expect(keydown('9', { ctrlKey: true }).defaultPrevented).toBe(false)
    window.dispatchEvent(new Event('blur'))
    await wait()
    expect(wrapper.findAll('[data-tab-digit]')).toHaveLength(0)
    keydown('3', { ctrlKey: true })
    await wait()
    expect(shownTab(wrapper)).toBe('shortcuts')
  })

  it('a digit recorded as a shortcut is stored and does not switch the tab', async () => {
    const project = await activeProject()
    const { wrapper } = mountPage()
    await wrapper.get('[data-settings-tab-button="shortcuts"]').trigger('click')
    await wrapper.get('[data-shortcut-row="focus_filter"] [data-record-shortcut]').trigger('click')
    expect(wrapper.get('[data-shortcut-row="focus_filter"] [data-record-shortcut]').text()).toBe(
      'Press keys...',
    )
    keydown('Control', { ctrlKey: true })
    keydown('Shift', { ctrlKey: true, shiftKey: true })
    expect(wrapper.get('[data-shortcut-row="focus_filter"] [data-record-shortcut]').text()).toBe(
      'Press keys...',
    )
    keydown('3', { ctrlKey: true })
    await writesDone()
    await wait()
    expect(shownTab(wrapper)).toBe('shortcuts')
    expect(project.parsedSettings.shortcuts).toEqual({
      send_request: 'mod+enter',
      focus_filter: 'mod+3',
      open_settings: 'mod+comma',
    })
    expect(wrapper.get('[data-shortcut-row="focus_filter"] [data-record-shortcut]').text()).toBe(
      'Ctrl+3',
    )
    // The recording has ended: the tab keys work again once Control is pressed anew (the
    // recorder had it to itself).
    keydown('Control', { ctrlKey: true })
    keydown('1', { ctrlKey: true })
    await wait()
    expect(shownTab(wrapper)).toBe('general')
  })

  it('reset after edits leaves the default document, shows it in the page that stays open, and writes port 39821', async () => {
    await activeProject({
      auth: { type: 'basic', basic_username: 'ann', basic_password: 'pw' },
      request_timeout: 30,
      excluded_routes: ['GET:/a'],
      favorite_routes: ['GET:/b'],
      docker: { enabled: true, container_name: 'app', working_dir: '/app' },
    })
    login().sanctum.status = 'error'
    login().bearer.token = 'held'
    const { wrapper, open } = mountPage()
    await wait()
    // A pending debounced save, then a choice that only the closing save would write.
    await wrapper.get('[data-timeout-input]').setValue('45')
    await wrapper.get('[data-auth-type="bearer"]').trigger('click')
    await wrapper.get('[data-settings-reset]').trigger('click')
    expect(confirms.useConfirmStore().options.title).toBe('Reset to defaults?')
    expect(confirms.useConfirmStore().description).toBe(
      'This will reset all project settings and stop the MCP server.',
    )
    confirms.useConfirmStore().answer(true)
    await resetDone()
    expect(open.value).toBe(true)
    expect((wrapper.get('[data-timeout-input]').element as HTMLInputElement).value).toBe('10')
    expect(wrapper.get('[data-auth-type="none"]').classes()).toContain('border-primary-500')
    // Past the debounce of the edit the reset overtook.
    await new Promise((done) => setTimeout(done, 600))
    await writesDone()
    expect(storedSettings()).toEqual({
      auth: { type: 'none' },
      ui: { sidebar_position: 'left', sidebar_width: 288 },
      route_group_mode: 'prefix',
      request_timeout: 10,
      enforce_required_fields: false,
      shortcuts: { send_request: 'mod+enter', focus_filter: 'mod+f', open_settings: 'mod+comma' },
      excluded_routes: [],
      excluded_patterns: [
        '/storage*',
        '/horizon*',
        '/telescope*',
        '/pulse*',
        '/livewire*',
        '/_boost*',
        '/_ignition*',
        '/_debugbar*',
      ],
      favorite_routes: [],
      preferred_ide: 'vscode',
      accept_invalid_certificates: false,
    })
    const mcp = calls.filter((call) => call.operation.includes('mcp'))
    expect(mcp).toEqual([
      { operation: 'stop_mcp_server', args: {} },
      { operation: 'write_mcp_config', args: { config: { port: 39821 } } },
    ])
    expect(login().bearer.token).toBeNull()
    expect(login().sanctum.status).toBe('idle')
    expect(resets.useSettingsResetStore().resetting).toBe(false)
  })

  // The session must not outlive the reset: the login state alone is memory, while the host's
  // cookie store keeps the session cookie between calls and runs.
  const ENVIRONMENTS = [
    { name: 'Staging', color: '#ef4444', url: 'https://staging.shop.test/', is_local: false },
    { name: 'Prod', color: '#f97316', url: 'https://prod.test:8443/api', is_local: false },
    { name: 'Same', color: '#f59e0b', url: 'http://shop.test/v2', is_local: false },
    { name: 'Broken', color: '#84cc16', url: 'shop dot test', is_local: false },
  ]
  const ORIGINS = ['http://shop.test:80', 'https://staging.shop.test:443', 'https://prod.test:8443']
  it.each<[string, string, 'answer' | 'refuse', boolean, string[], string[]]>([
    [
      "a held session is posted out at the project's own endpoint",
      'authenticated',
      'answer',
      false,
      [`POST ${BASE_URL}/signout`],
      [],
    ],
    [
      'a logout that fails still lets the cookies go',
      'authenticated',
      'refuse',
      false,
      [`POST ${BASE_URL}/signout`],
      ['Sanctum logout failed (best-effort)'],
    ],
    [
      'no session held (as after a restart): nothing is posted, the cookies still go',
      'idle',
      'answer',
      false,
      [],
      [],
    ],
    [
      'a cookie store that fails does not stop the reset',
      'authenticated',
      'answer',
      true,
      [`POST ${BASE_URL}/signout`],
      ORIGINS.map((origin) => `Failed to clear the cookies of ${origin}`),
    ],
  ])('reset: %s', async (_, status, server, clearFails, posted, warnings) => {
    http = installHttpHost(() =>
      server === 'answer' ? { status: 204 } : { fail: 'Connection refused' },
    )
    const cleared: string[] = []
    handle('http.clear_cookies', ({ origin }) => {
      if (clearFails) throw new Error('Failed to write the cookie file')
      cleared.push(String(origin))
      return null
    })
    await activeProject({
      auth: { type: 'sanctum', sanctum_logout_endpoint: '/signout' },
      request_timeout: 30,
      live_request: { environments: ENVIRONMENTS, active_index: 2 },
    })
    login().sanctum.status = status as 'idle' | 'authenticated'
    const { wrapper, open } = mountPage()
    await wrapper.get('[data-settings-reset]').trigger('click')
    confirms.useConfirmStore().answer(true)
    await resetDone()
    expect(open.value).toBe(true)
    expect(http.requests.map((request) => `${request.method} ${request.url}`)).toEqual(posted)
    for (const request of http.requests) expect(request).toMatchObject({ timeoutMs: 30000 })
    expect(http.open()).toEqual([])
    expect(cleared).toEqual(clearFails ? [] : ORIGINS)
    // The logout goes first: its cookie must still be there for the server to end the session.
    const order = calls
      .map((call) => call.operation)
      .filter((operation) => operation === 'http.fetch' || operation === 'http.clear_cookies')
    expect(order).toEqual([
      ...posted.map(() => 'http.fetch'),
      ...ORIGINS.map(() => 'http.clear_cookies'),
    ])
    expect(logged('request', 'WARN').map((line) => line.split(' | ')[0])).toEqual(warnings)
    expect(login().sanctum.status).toBe('idle')
    expect(calls.some((call) => call.operation === 'write_mcp_config')).toBe(true)
  })

  // An environment's session lives on that environment's server: a logout at the project's
  // base URL would leave it valid there.
  it.each<[string, Record<string, unknown> | undefined, string]>([
    ["under the project's authentication", undefined, 'POST https://staging.shop.test/signout'],
    [
      "under the environment's own authentication",
      { type: 'sanctum', sanctum_logout_endpoint: '/bye' },
      'POST https://staging.shop.test/bye',
    ],
  ])(
    'reset: a session made at the active environment %s is posted out there',
    async (_, auth, posted) => {
      const staging = { ...ENVIRONMENTS[0], ...(auth ? { auth } : {}) }
      await activeProject({
        auth: { type: 'sanctum', sanctum_logout_endpoint: '/signout' },
        live_request: { environments: [staging], active_index: 1 },
      })
      handle('http.clear_cookies', () => null)
      expect(await login().login('sanctum', login().activeTarget)).toBe(true)
      const before = http.requests.length
      const { wrapper } = mountPage()
      await wrapper.get('[data-settings-reset]').trigger('click')
      confirms.useConfirmStore().answer(true)
      await resetDone()
      expect(
        http.requests.slice(before).map((request) => `${request.method} ${request.url}`),
      ).toEqual([posted])
      expect(login().sanctum.status).toBe('idle')
    },
  )

  it('Cancel at the reset question changes nothing and the page stays', async () => {
    await activeProject({ request_timeout: 30 })
    const { wrapper, open } = mountPage()
    await wrapper.get('[data-settings-reset]').trigger('click')
    confirms.useConfirmStore().answer(false)
    await wait()
    expect(open.value).toBe(true)
    expect(resets.useSettingsResetStore().resetting).toBe(false)
    expect(calls.some((call) => call.operation === 'stop_mcp_server')).toBe(false)
    expect(wrapper.find('[data-settings-page]').exists()).toBe(true)
  })
})

describe('GeneralTab', () => {
  it('closing stores the selected type and the clamped timeout, even unedited', async () => {
    await activeProject({ auth: { type: 'basic', basic_username: 'ann', basic_password: 'pw' } })
    const { wrapper, close } = mountPage()
    await wrapper.get('[data-auth-type="bearer"]').trigger('click')
    await wrapper.get('[data-timeout-input]').setValue('500')
    close()
    await wait()
    await writesDone()
    const stored = storedSettings()
    expect(stored.auth).toEqual({ type: 'bearer', bearer_auto: false })
    expect(stored.request_timeout).toBe(300)
  })

  it('the timeout is stored 500 ms after the last keystroke, and at once when the field is left', async () => {
    const project = await activeProject()
    const { wrapper } = mountPage()
    await wait()
    vi.useFakeTimers()
    const input = wrapper.get('[data-timeout-input]')
    await input.setValue('20')
    await vi.advanceTimersByTimeAsync(300)
    await input.setValue('-5')
    await vi.advanceTimersByTimeAsync(499)
    expect(project.parsedSettings.request_timeout).toBe(10)
    await vi.advanceTimersByTimeAsync(20)
    expect(project.parsedSettings.request_timeout).toBe(1)
    expect((input.element as HTMLInputElement).value).toBe('1')
    await input.setValue('')
    await input.trigger('blur')
    await vi.advanceTimersByTimeAsync(20)
    expect(project.parsedSettings.request_timeout).toBe(10)
    await input.setValue('2.5')
    await input.trigger('blur')
    await vi.advanceTimersByTimeAsync(20)
    expect(project.parsedSettings.request_timeout).toBe(2.5)
  })

  it('a typed token waits for the pause; Automatic drops an acquired token and saves at once, Manual keeps it', async () => {
    const project = await activeProject({ auth: { type: 'bearer' } })
    const { wrapper } = mountPage()
    await wait()
    vi.useFakeTimers()
    await wrapper.get('[data-bearer-token] input').setValue('abc')
    await vi.advanceTimersByTimeAsync(400)
    expect(project.parsedSettings.auth.bearer_token).toBeUndefined()
    await vi.advanceTimersByTimeAsync(120)
    expect(project.parsedSettings.auth).toEqual({
      type: 'bearer',
      bearer_auto: false,
      bearer_token: 'abc',
    })

    login().bearer.token = 'acquired'
    await wrapper.get('[data-bearer-mode="manual"]').trigger('click')
    expect(login().bearer.token).toBe('acquired')
    await wrapper.get('[data-bearer-mode="automatic"]').trigger('click')
    expect(login().bearer.token).toBeNull()
    await vi.advanceTimersByTimeAsync(20)
    expect(project.parsedSettings.auth).toMatchObject({
      type: 'bearer',
      bearer_auto: true,
      bearer_auto_endpoint: '/api/login',
    })
    expect(project.parsedSettings.auth.bearer_token).toBeUndefined()
  })

  it.each([
    [
      'with a session, posts the logout to the base URL',
      'authenticated',
      [`POST ${BASE_URL}/signout`],
    ],
    ['without a session, sends nothing', 'idle', []],
  ] as const)('leaving Sanctum for Basic %s', async (_, status, sent) => {
    await activeProject({ auth: { type: 'sanctum', sanctum_logout_endpoint: '/signout' } })
    login().sanctum.status = status
    const { wrapper } = mountPage()
    await wrapper.get('[data-auth-type="basic"]').trigger('click')
    await vi.waitFor(() => expect(login().sanctum.status).toBe('idle'))
    expect(http.requests.map((request) => `${request.method} ${request.url}`)).toEqual(sent)
  })

  it('Authenticate logs in at the base URL while another environment is active, with the rows that have a key', async () => {
    http = installHttpHost(() => ({ status: 200, body: '{"data":{"access_token":"t0k"}}' }))
    await activeProject({
      auth: {
        type: 'bearer',
        bearer_auto: true,
        bearer_auto_fields: [
          { key: 'email', value: 'dev@example.test', is_secret: false },
          { key: ' ', value: 'ignored', is_secret: false },
        ],
      },
      live_request: {
        environments: [
          { name: 'Prod', color: '#ef4444', url: 'https://prod.test', is_local: false },
        ],
        active_index: 1,
      },
    })
    const { wrapper } = mountPage()
    await wrapper.get('[data-authenticate]').trigger('click')
    await vi.waitFor(() => expect(wrapper.find('[data-login-state-text]').exists()).toBe(true))
    expect(wrapper.get('[data-login-state-text]').text()).toBe('Token acquired')
    expect(wrapper.get('[data-end-login]').text()).toBe('Clear Token')
    // Where Authenticate was, Authenticate stays: a second click logs in again, and the button
    // that clears the token comes last in the row.
    const row = wrapper.get('[data-login-state]')
    const buttons = row.findAll('button')
    expect(buttons.map((button) => button.text())).toEqual(['Authenticate', 'Clear Token'])
    expect(row.element.lastElementChild).toBe(buttons[1].element)
    await buttons[0].trigger('click')
    await vi.waitFor(() => expect(http.requests).toHaveLength(2))
    expect(http.requests.map((request) => [request.url, request.body?.text])).toEqual([
      [`${BASE_URL}/api/login`, '{"email":"dev@example.test"}'],
      [`${BASE_URL}/api/login`, '{"email":"dev@example.test"}'],
    ])
  })

  // A send reads an emptied endpoint as its default; Authenticate logs in where a send would.
  it.each<[string, Record<string, unknown>, string[], string[]]>([
    [
      'bearer',
      { type: 'bearer', bearer_auto: true },
      ['[data-bearer-endpoint] input'],
      [`POST ${BASE_URL}/api/login`],
    ],
    [
      'session',
      { type: 'sanctum' },
      ['[data-csrf-endpoint] input', '[data-sanctum-login-endpoint] input'],
      [`GET ${BASE_URL}/sanctum/csrf-cookie`, `POST ${BASE_URL}/login`],
    ],
  ])(
    '%s: Authenticate with the endpoints emptied logs in at the default endpoints',
    async (_, auth, fields, sent) => {
      http = installHttpHost(() => ({ status: 200, body: '{"data":{"access_token":"t0k"}}' }))
      await activeProject({ auth })
      const { wrapper, close } = mountPage()
      for (const field of fields) await wrapper.get(field).setValue('')
      await wrapper.get('[data-authenticate]').trigger('click')
      await vi.waitFor(() => expect(wrapper.find('[data-end-login]').exists()).toBe(true))
      expect(http.requests.map((request) => `${request.method} ${request.url}`)).toEqual(sent)
      // The page's closing saves land in this test's database, not in the next one's.
      close()
      await wait()
      await writesDone()
    },
  )

  it('a login row with a blank key is never stored', async () => {
    await activeProject({ auth: { type: 'sanctum' } })
    const { wrapper, close } = mountPage()
    await wrapper.get('[data-sanctum-fields] [data-add-login-field]').trigger('click')
    const rows = wrapper.findAll('[data-sanctum-fields] [data-login-row]')
    expect(rows).toHaveLength(3)
    await rows[2].get('[data-login-value]').setValue('orphan')
    close()
    await wait()
    await writesDone()
    expect((storedSettings().auth as Record<string, unknown>).sanctum_login_fields).toEqual([
      { key: 'email', value: '', is_secret: false },
      { key: 'password', value: '', is_secret: true },
    ])
  })
})

describe('ExcludedTab and PatternsTab', () => {
  it('restores an excluded route, splitting its key at the first colon', async () => {
    const project = await activeProject({
      excluded_routes: ['GET:time/{at}:{zone}', 'POST:api/users'],
    })
    const { wrapper } = mountPage()
    await wrapper.get('[data-settings-tab-button="excluded"]').trigger('click')
    const first = wrapper.get('[data-excluded-route][data-route-key="GET:time/{at}:{zone}"]')
    expect(first.text()).toContain('time/{at}:{zone}')
    expect(first.text()).toContain('GET')
    // Both restored in quick succession: the second starts from what the first left.
    for (const button of wrapper.findAll('[data-restore-route]')) await button.trigger('click')
    await vi.waitFor(() => expect(storedSettings().excluded_routes).toEqual([]))
    // The stored text lands before the store's copy and the view follow it.
    await vi.waitFor(() => expect(project.parsedSettings.excluded_routes).toEqual([]))
    await vi.waitFor(() =>
      expect(wrapper.get('[data-excluded-empty]').text()).toBe('No excluded routes'),
    )
  })

  it('adds a pattern with Enter, refuses a repeat, and an emptied list stays empty', async () => {
    const project = await activeProject({ excluded_patterns: ['/storage*'] })
    const { wrapper } = mountPage()
    await wrapper.get('[data-settings-tab-button="patterns"]').trigger('click')
    const input = wrapper.get('[data-pattern-input]')
    expect(wrapper.get('[data-add-pattern]').attributes('disabled')).toBeDefined()
    await input.setValue('admin*')
    await input.trigger('keydown', { key: 'Enter' })
    await writesDone()
    await wait()
    expect(project.parsedSettings.excluded_patterns).toEqual(['/storage*', '/admin*'])
    expect((input.element as HTMLInputElement).value).toBe('')
    await input.setValue('  /admin*  ')
    await wrapper.get('[data-add-pattern]').trigger('click')
    await writesDone()
    await wait()
    expect(project.parsedSettings.excluded_patterns).toEqual(['/storage*', '/admin*'])
    expect((input.element as HTMLInputElement).value).toBe('')
    // Clicked in quick succession: each removal starts from what the one before it left.
    for (const button of wrapper.findAll('[data-remove-pattern]')) await button.trigger('click')
    await vi.waitFor(() => expect(storedSettings().excluded_patterns).toEqual([]))
    // The stored text lands before the store's copy and the view follow it.
    await vi.waitFor(() =>
      expect(wrapper.get('[data-patterns-empty]').text()).toBe('No exclusion patterns'),
    )
  })
})
