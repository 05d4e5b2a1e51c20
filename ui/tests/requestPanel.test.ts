// The request panel, the environment switcher, the safety question and the login cards, mounted
// over the real stores with a fake host.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import {
  installCredentialHost,
  installHttpHost,
  installSqlHost,
  logged,
  resetHost,
} from './fakeHost'
import type { ProjectRow, RouteRow } from '../src/db'

vi.mock('../src/host/bridge', async () => (await import('./fakeHost')).bridgeModule)
// The first mount compiles the components, which is slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 })
// Mounted dialogs listen on the window; each test starts without the previous test's.
enableAutoUnmount(afterEach)

let sql: ReturnType<typeof installSqlHost>
let stores: typeof import('../src/stores/project')
let requests: typeof import('../src/stores/request')
let logins: typeof import('../src/stores/login')

beforeEach(async () => {
  resetHost()
  sql = installSqlHost()
  installCredentialHost()
  installHttpHost(() => 'hang')
  vi.resetModules()
  stores = await import('../src/stores/project')
  requests = await import('../src/stores/request')
  logins = await import('../src/stores/login')
  setActivePinia(createPinia())
  localStorage.clear()
})

afterEach(() => {
  vi.useRealTimers()
  sql.close()
  document.body.innerHTML = ''
})

let nextId = 1
function route(
  method: string,
  uri: string,
  fields: Record<string, unknown>[] = [],
  parameters: string[] = [],
): RouteRow {
  const body = fields.map((f) => ({
    field_type: 'string',
    required: false,
    rules_raw: '',
    source: 'validated',
    ...f,
  }))
  return {
    id: nextId++,
    project_id: 1,
    method,
    uri,
    name: null,
    controller: null,
    middleware: '[]',
    parameters: JSON.stringify(parameters),
    body_fields: JSON.stringify(body),
    updated_at: '',
  }
}

function activate(settings: Record<string, unknown> = {}) {
  const project = stores.useProjectStore()
  const row: ProjectRow = {
    id: 1,
    name: 'p',
    path: '/srv/p',
    base_url: 'http://p.test',
    auth_token_ref: null,
    settings: JSON.stringify(settings),
    created_at: '',
    updated_at: '',
  }
  project.activeProject = row
  return project
}

async function panelWith(r: RouteRow, settings: Record<string, unknown> = {}) {
  activate(settings)
  const request = requests.useRequestStore()
  await request.selectRoute(r, 'http://p.test')
  const { default: RequestPanel } = await import('../src/components/request/RequestPanel.vue')
  const wrapper = mount(RequestPanel, { attachTo: document.body })
  await flushPromises()
  return { wrapper, request }
}

describe('RequestPanel', () => {
  it.each<[string, boolean, string[]]>([
    [
      'with a project',
      true,
      ['No route selected', 'Select a route from the sidebar to build a request'],
    ],
    [
      'without one',
      false,
      ['Welcome to Corvane', 'Open a Laravel project from the sidebar to scan its routes'],
    ],
  ])('without a route, %s, shows its hint', async (_label, withProject, texts) => {
    if (withProject) activate()
    const { default: RequestPanel } = await import('../src/components/request/RequestPanel.vue')
    const wrapper = mount(RequestPanel)
    for (const text of texts) expect(wrapper.get('[data-request-empty]').text()).toContain(text)
    expect(wrapper.find('img').exists()).toBe(!withProject)
  })

  it.each([['abc'], ['0']])('a stored pane height %j starts at 200 px', async (stored) => {
    localStorage.setItem('corvane:request-pane-height', stored)
    const { wrapper } = await panelWith(route('GET', 'x'))
    expect(wrapper.get('[data-editor-pane]').attributes('style')).toContain('height: 200px')
  })

  it('switches tabs and edits header rows', async () => {
    const { wrapper, request } = await panelWith(route('POST', 'x'))
    expect(wrapper.find('[data-attributes-tab]').exists()).toBe(true)
    await wrapper.get('[data-tab="headers"]').trigger('click')
    expect(request.activeTab).toBe('headers')
    expect(wrapper.findAll('[data-header-row]')).toHaveLength(2)
    await wrapper.get('[data-add-header]').trigger('click')
    const rows = wrapper.findAll('[data-header-row]')
    await rows[2].get('[data-header-key]').setValue('X-Trace')
    await rows[2].get('[data-header-value]').setValue('1')
    await rows[0].get('[data-header-enabled]').trigger('change')
    await rows[1].get('[data-header-remove]').trigger('click')
    expect(request.headers).toEqual([
      { key: 'Content-Type', value: 'application/json', enabled: false },
      { key: 'X-Trace', value: '1', enabled: true },
    ])
  })

  it('a GET route: only optional fields have a switch, and switching one off takes it out of the URL', async () => {
    const { wrapper, request } = await panelWith(
      route(
        'GET',
        'users/{user}',
        [
          { name: 'page', required: true },
          { name: 'per_page', field_type: 'integer' },
          { name: 'avatar', field_type: 'file' },
        ],
        ['user'],
      ),
    )
    await wrapper.get('[data-parameter-row][data-name="user"] input').setValue('7')
    const perPage = wrapper.get('[data-field-row][data-name="per_page"]')
    await perPage.get('[data-field-input]').setValue('10')
    await wrapper.get('[data-field-row][data-name="page"] [data-field-input]').setValue('2')
    expect(wrapper.get('[data-display-url]').text()).toBe(
      'http://p.test/users/7?page=2&per_page=10',
    )
    expect(
      wrapper.find('[data-field-row][data-name="page"] [data-query-field-enabled]').exists(),
    ).toBe(false)
    // A number field is a text field that reads as numbers: a number input would hide text it
    // cannot read, so such text could neither be marked nor refused.
    expect(perPage.get('[data-field-input]').attributes('type')).toBe('text')
    expect(perPage.get('[data-field-input]').attributes('inputmode')).toBe('decimal')
    // A file field travelling in the query is a text field.
    expect(
      wrapper.get('[data-field-row][data-name="avatar"] [data-field-input]').attributes('type'),
    ).toBe('text')
    await perPage.get('[data-query-field-enabled]').trigger('change')
    expect(wrapper.get('[data-display-url]').text()).toBe('http://p.test/users/7?page=2')
    expect(request.queryFieldEnabled).toEqual({ per_page: false })
  })

  it('a POST route with only inferred fields shows them as expected fields going into the body', async () => {
    const { wrapper } = await panelWith(
      route('POST', 'x', [{ name: 'note.text', source: 'inferred' }]),
    )
    expect(wrapper.find('[data-section="body"]').exists()).toBe(false)
    expect(wrapper.find('[data-send-as-object]').exists()).toBe(false)
    expect(wrapper.find('[data-section="expected"]').exists()).toBe(true)
  })

  it('a POST route offers a file chooser, a boolean choice and "Send as object"', async () => {
    const { wrapper, request } = await panelWith(
      route('POST', 'x', [
        { name: 'avatar', field_type: 'file' },
        { name: 'device.on', field_type: 'boolean', rules_raw: 'required|boolean' },
      ]),
    )
    expect(wrapper.find('[data-field-row][data-name="avatar"] [data-field-file]').exists()).toBe(
      true,
    )
    const choice = wrapper.get('[data-field-row][data-name="device.on"] select')
    expect(choice.findAll('option').map((o) => o.text())).toEqual(['—', 'true', 'false'])
    await choice.setValue('true')
    expect(request.bodyValues['device.on']).toBe('true')
    expect(request.sendBodyAsObject).toBe(true)
    await wrapper.get('[data-send-as-object]').setValue(false)
    expect(request.sendBodyAsObject).toBe(false)
  })

  it('Send becomes Cancel while a request is in flight; the copy buttons stay usable', async () => {
    const { wrapper, request } = await panelWith(route('GET', 'x'))
    await wrapper.get('[data-send]').trigger('click')
    await vi.waitFor(() => expect(wrapper.find('[data-cancel]').exists()).toBe(true))
    expect(wrapper.get('[data-copy-url]').attributes('disabled')).toBeUndefined()
    await wrapper.get('[data-cancel]').trigger('click')
    await vi.waitFor(() => expect(wrapper.find('[data-send]').exists()).toBe(true))
    expect(request.sendError).toBe('Request was cancelled')
    // The response view arrives with its own script, once the panel first shows it; on a busy
    // machine compiling that script for the test takes longer than the usual wait.
    await vi.waitFor(
      () => expect(wrapper.get('[data-error-text]').text()).toBe('Request was cancelled'),
      {
        timeout: 20000,
      },
    )
  })
})

describe('Copy as cURL', () => {
  function clipboard(write: (text: string) => Promise<void>): void {
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: write },
    })
  }
  const marked = (wrapper: VueWrapper) =>
    wrapper.get('[data-copy-curl]').find('.text-green-500').exists()

  it('puts the command on the clipboard once and marks the button', async () => {
    const writes: string[] = []
    clipboard(async (text) => void writes.push(text))
    const { wrapper, request } = await panelWith(route('POST', 'x', [{ name: 'name' }]))
    request.setBodyValue('name', "O'Brien")
    await wrapper.get('[data-copy-curl]').trigger('click')
    await vi.waitFor(() => expect(marked(wrapper)).toBe(true))
    expect(writes).toEqual([await request.curlCommand()])
    expect(writes[0]).toContain(`-d '{"name":"O'\\''Brien"}'`)
    expect(logged('request', 'WARN')).toEqual([])
  })

  it('a refused write is logged once as the cURL copy and marks nothing', async () => {
    const tries: string[] = []
    clipboard(async (text) => {
      tries.push(text)
      throw new Error('denied')
    })
    const { wrapper } = await panelWith(route('GET', 'x'))
    await wrapper.get('[data-copy-curl]').trigger('click')
    await vi.waitFor(() => expect(tries).toHaveLength(1))
    await flushPromises()
    expect(logged('request', 'WARN')).toEqual([
      expect.stringMatching(/^Failed to copy cURL to clipboard \| Error: denied/),
    ])
    expect(logged('app', 'WARN')).toEqual([])
    expect(marked(wrapper)).toBe(false)
  })
})

describe('EnvironmentSwitcher', () => {
  const env = (name: string) => ({
    name,
    color: '#ef4444',
    url: `http://${name}.test`,
    is_local: false,
  })
  it.each<[string, number, number]>([
    ['previous', 0, 2],
    ['next', 0, 1],
    ['previous from an index out of range', 7, 0],
  ])('%s', async (label, active, chosen) => {
    const project = activate({
      live_request: { environments: [env('a'), env('b')], active_index: active },
    })
    const spy = vi.spyOn(project, 'setEnvironment').mockResolvedValue()
    const { default: EnvironmentSwitcher } =
      await import('../src/components/EnvironmentSwitcher.vue')
    const wrapper = mount(EnvironmentSwitcher, { props: { modifierHeld: true } })
    expect(wrapper.findAll('kbd').map((k) => k.text())).toEqual(['[', ']'])
    await wrapper
      .get(label.startsWith('previous') ? '[data-environment-previous]' : '[data-environment-next]')
      .trigger('click')
    expect(spy).toHaveBeenCalledWith(chosen)
  })

  it('with one environment both buttons do nothing', async () => {
    const project = activate()
    const spy = vi.spyOn(project, 'setEnvironment')
    const { default: EnvironmentSwitcher } =
      await import('../src/components/EnvironmentSwitcher.vue')
    const wrapper = mount(EnvironmentSwitcher, { props: { modifierHeld: true } })
    expect(wrapper.get('[data-environment-next]').attributes('disabled')).toBeDefined()
    expect(wrapper.findAll('kbd')).toHaveLength(0)
    expect(wrapper.get('[data-environment-name]').text()).toBe('Local')
    expect(spy).not.toHaveBeenCalled()
  })
})

describe('SafetyConfirmDialog', () => {
  async function dialog() {
    activate()
    const { default: SafetyConfirmDialog } =
      await import('../src/components/SafetyConfirmDialog.vue')
    return mount(SafetyConfirmDialog, {
      props: { show: false, environment: 'Production', url: 'https://prod.test' },
      attachTo: document.body,
    })
  }
  const count = () => document.querySelector('[data-safety-count]')

  it('counts down from 5, turns red at 2 and cancels itself at 0', async () => {
    vi.useFakeTimers()
    const wrapper = await dialog()
    await wrapper.setProps({ show: true })
    expect(count()?.textContent?.trim()).toBe('00:05')
    expect(document.querySelector('[data-safety-environment]')?.textContent).toBe('Production')
    await vi.advanceTimersByTimeAsync(3000)
    expect(count()?.textContent?.trim()).toBe('00:02')
    expect(count()?.classList.contains('text-red-500')).toBe(true)
    expect(wrapper.emitted('cancel')).toBeUndefined()
    await vi.advanceTimersByTimeAsync(2000)
    expect(wrapper.emitted('cancel')).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(5000)
    expect(wrapper.emitted('cancel')).toHaveLength(1)
  })

  it.each<[string, () => void, 'confirm' | 'cancel']>([
    [
      'Escape cancels',
      () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })),
      'cancel',
    ],
    [
      'a click beside the card cancels',
      () => (document.querySelector('[data-safety-backdrop]') as HTMLElement).click(),
      'cancel',
    ],
    [
      'the send shortcut confirms',
      () =>
        window.dispatchEvent(
          new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true }),
        ),
      'confirm',
    ],
    [
      'the Send button confirms',
      () => (document.querySelector('[data-safety-send]') as HTMLElement).click(),
      'confirm',
    ],
  ])('%s', async (_label, act, event) => {
    const wrapper = await dialog()
    await wrapper.setProps({ show: true })
    const later: string[] = []
    const listener = (e: KeyboardEvent) => later.push(e.key)
    window.addEventListener('keydown', listener)
    act()
    await nextTick()
    window.removeEventListener('keydown', listener)
    expect(Object.keys(wrapper.emitted())).toContain(event)
    // The confirming shortcut reaches no other listener, so it never starts a second send.
    if (event === 'confirm') expect(later).toEqual([])
  })

  it('bound to the store: a refused question sends nothing and leaves sending off', async () => {
    const project = activate({
      live_request: {
        environments: [
          {
            name: 'Prod',
            color: '#ef4444',
            url: 'https://prod.test',
            is_local: false,
            require_confirmation: true,
          },
        ],
        active_index: 1,
      },
    })
    const request = requests.useRequestStore()
    await request.selectRoute(route('GET', 'x'), project.activeEnvironment.url)
    const { default: App } = await import('../src/components/SafetyConfirmDialog.vue')
    const wrapper = mount(
      {
        components: { App },
        setup: () => ({ request }),
        template:
          '<App :show="request.safetyConfirm.show" :environment="request.safetyConfirm.environment" :url="request.safetyConfirm.url" @confirm="request.resolveSafetyConfirm(true)" @cancel="request.resolveSafetyConfirm(false)" />',
      },
      { attachTo: document.body },
    )
    const pending = request.sendRequest()
    await nextTick()
    ;(document.querySelector('[data-safety-cancel]') as HTMLElement).click()
    await pending
    expect(request.sending).toBe(false)
    expect(document.querySelector('[data-safety-confirm]')).toBeNull()
    wrapper.unmount()
  })
})

describe('login cards', () => {
  it.each<[string, Record<string, unknown>, string, string, string[], string?]>([
    ['session idle', { type: 'sanctum' }, 'idle', 'Not authenticated', ['Re-authenticate']],
    [
      'session active',
      { type: 'sanctum' },
      'authenticated',
      'Session active',
      ['Logout', 'Re-authenticate'],
    ],
    [
      'session failed with a text',
      { type: 'sanctum' },
      'error',
      'Login failed (500)',
      ['Re-authenticate'],
    ],
    ['bearer idle', { type: 'bearer', bearer_auto: true }, 'idle', 'No token', ['Re-authenticate']],
    [
      'bearer working',
      { type: 'bearer', bearer_auto: true },
      'authenticating',
      'Authenticating...',
      [],
    ],
    [
      'bearer active with a JWT',
      { type: 'bearer', bearer_auto: true },
      'authenticated',
      'Token JWT active',
      ['Clear token', 'Re-authenticate'],
      'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln',
    ],
    [
      'bearer active with a plain token',
      { type: 'bearer', bearer_auto: true },
      'authenticated',
      'Token active',
      ['Clear token', 'Re-authenticate'],
      '3|a1b2c3d4e5f6',
    ],
  ])('%s', async (label, auth, status, text, buttons, token) => {
    activate({ auth })
    const sanctum = auth.type === 'sanctum'
    const login = logins.useLoginStore()
    if (sanctum) {
      login.sanctum.status = status as never
      if (status === 'error') login.sanctum.error = text
    } else {
      login.bearer.status = status as never
      login.bearer.token = token ?? null
    }
    const { default: Sidebar } = await import('../src/components/Sidebar.vue')
    const wrapper = mount(Sidebar, { props: { modifierHeld: false } })
    const card = wrapper.get(sanctum ? '[data-sanctum-status]' : '[data-bearer-status]')
    expect(wrapper.find(sanctum ? '[data-bearer-status]' : '[data-sanctum-status]').exists()).toBe(
      false,
    )
    expect(card.get('[data-login-text]').text()).toBe(text)
    expect(card.findAll('button').map((b) => b.attributes('title'))).toEqual(buttons)
    void label
  })

  it('an environment with its own authentication decides which card shows', async () => {
    activate({
      auth: { type: 'sanctum' },
      live_request: {
        environments: [
          {
            name: 'S',
            color: '#ef4444',
            url: 'http://s.test',
            is_local: false,
            auth: { type: 'bearer', bearer_auto: true },
          },
        ],
        active_index: 1,
      },
    })
    const { default: Sidebar } = await import('../src/components/Sidebar.vue')
    const wrapper = mount(Sidebar, { props: { modifierHeld: false } })
    expect(wrapper.find('[data-bearer-status]').exists()).toBe(true)
    expect(wrapper.find('[data-sanctum-status]').exists()).toBe(false)
    expect(wrapper.find('[data-environment-switcher]').exists()).toBe(true)
  })
})
