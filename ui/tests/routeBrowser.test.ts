import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h } from 'vue'
import { calls, handle, installSqlHost, logged, resetHost } from './fakeHost'
import type { ProjectRow, RouteRow } from '../src/db'
import { routeRow } from './rows'

vi.mock('../src/host/bridge', async () => (await import('./fakeHost')).bridgeModule)

// Each test waits for what it needs (a component loaded and compiled, a render, a store write)
// and for nothing else; on a busy machine that can take longer than any fixed allowance, so no
// clock ends a test here.
vi.setConfig({ testTimeout: 0, hookTimeout: 0 })

let sql: ReturnType<typeof installSqlHost>
let stores: typeof import('../src/stores/project')
let views: typeof import('../src/stores/routeView')
let requests: typeof import('../src/stores/request')
let toasts: typeof import('../src/stores/toast')

let nextId = 1
function row(method: string, uri: string, extra: Partial<RouteRow> = {}): RouteRow {
  return routeRow(method, uri, { id: nextId++, ...extra })
}

function projectRow(id: number, settings = '{}'): ProjectRow {
  return {
    id,
    name: `p${id}`,
    path: `/srv/p${id}`,
    base_url: 'http://p.test',
    auth_token_ref: null,
    settings,
    created_at: '',
    updated_at: '',
  }
}

const view = () => views.useRouteViewStore()

function activate(routes: RouteRow[], id = 1, settings = '{}') {
  const project = stores.useProjectStore()
  project.activeProject = projectRow(id, settings)
  project.routes = routes
  return project
}

beforeEach(async () => {
  resetHost()
  sql = installSqlHost()
  vi.resetModules()
  stores = await import('../src/stores/project')
  views = await import('../src/stores/routeView')
  requests = await import('../src/stores/request')
  toasts = await import('../src/stores/toast')
  setActivePinia(createPinia())
})

afterEach(() => {
  sql.close()
  document.body.innerHTML = ''
})

describe('RouteFilter', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('updates the store once, 150 ms after the last keystroke', async () => {
    const RouteFilter = (await import('../src/components/RouteFilter.vue')).default
    activate([])
    const writes: string[] = []
    view().$subscribe(() => writes.push(view().routeFilter))
    const wrapper = mount(RouteFilter)
    const input = wrapper.get('input[data-route-filter]')
    expect(input.attributes('placeholder')).toBe('Filter routes...')
    expect(input.attributes('autocomplete')).toBe('off')
    for (const text of ['u', 'us', 'use']) {
      await input.setValue(text)
      await vi.advanceTimersByTimeAsync(100)
    }
    expect(view().routeFilter).toBe('')
    await vi.advanceTimersByTimeAsync(50)
    expect(view().routeFilter).toBe('use')
    expect(writes.filter((w) => w !== '')).toEqual(['use'])
  })

  it('clears at once and drops a pending update', async () => {
    const RouteFilter = (await import('../src/components/RouteFilter.vue')).default
    activate([])
    view().routeFilter = 'old'
    const wrapper = mount(RouteFilter)
    await wrapper.get('input').setValue('olde')
    await wrapper.get('button[title="Clear filter"]').trigger('click')
    expect(view().routeFilter).toBe('')
    expect((wrapper.get('input').element as HTMLInputElement).value).toBe('')
    await vi.advanceTimersByTimeAsync(500)
    expect(view().routeFilter).toBe('')
  })

  it('follows the store when it changes elsewhere, even while typing', async () => {
    const RouteFilter = (await import('../src/components/RouteFilter.vue')).default
    activate([])
    const wrapper = mount(RouteFilter)
    await wrapper.get('input').setValue('abc')
    view().routeFilter = 'xyz'
    await vi.advanceTimersByTimeAsync(0)
    expect((wrapper.get('input').element as HTMLInputElement).value).toBe('xyz')
    await vi.advanceTimersByTimeAsync(500)
    expect(view().routeFilter).toBe('xyz')
  })
})

describe('RouteTree', () => {
  const many = (count: number) =>
    Array.from({ length: count }, (_, i) => row('GET', `api/r${String(i).padStart(3, '0')}`))

  async function tree() {
    const RouteTree = (await import('../src/components/RouteTree.vue')).default
    return mount(RouteTree, { attachTo: document.body })
  }

  it('caps a group at 50 rows until "Show all", which survives a new tree but not a project switch', async () => {
    const routes = [...many(51), row('GET', '/')]
    activate(routes)
    let wrapper = await tree()
    const apiRows = () => wrapper.findAll('[data-prefix="api"] [data-route-row]')
    expect(apiRows()).toHaveLength(50)
    expect(wrapper.find('[data-prefix="/"] button.w-full').exists()).toBe(false)
    const showAll = wrapper.get('[data-prefix="api"] button.w-full')
    expect(showAll.text()).toBe('Show all 51 routes')
    await showAll.trigger('click')
    expect(apiRows()).toHaveLength(51)

    wrapper.unmount()
    wrapper = await tree()
    expect(apiRows()).toHaveLength(51)

    wrapper.unmount()
    activate(routes, 2)
    wrapper = await tree()
    wrapper.unmount()
    activate(routes, 1)
    wrapper = await tree()
    expect(apiRows()).toHaveLength(50)
  })

  it('forgets "Show all" after a visit to a project whose tree draws no group', async () => {
    const routes = many(51)
    activate(routes)
    let wrapper = await tree()
    const apiRows = () => wrapper.findAll('[data-prefix="api"] [data-route-row]')
    await wrapper.get('[data-prefix="api"] button.w-full').trigger('click')
    expect(apiRows()).toHaveLength(51)

    wrapper.unmount()
    activate([], 2)
    wrapper = await tree()
    expect(wrapper.text()).toBe('No routes found')
    wrapper.unmount()
    activate(routes, 1)
    wrapper = await tree()
    expect(apiRows()).toHaveLength(50)
  })

  it('collapses a group, and a new tree starts expanded', async () => {
    activate([row('GET', 'api/a'), row('GET', 'web/b')])
    let wrapper = await tree()
    await wrapper.get('[data-prefix="api"] [data-group-header]').trigger('click')
    expect(wrapper.findAll('[data-route-row]')).toHaveLength(1)
    expect(wrapper.get('[data-prefix="api"] [data-group-header]').text()).toContain('(1)')
    wrapper.unmount()
    wrapper = await tree()
    expect(wrapper.findAll('[data-route-row]')).toHaveLength(2)
  })

  it('selects a row with the active environment URL and highlights it', async () => {
    activate([row('GET', 'api/a')])
    const wrapper = await tree()
    await wrapper.get('[data-route-row]').trigger('click')
    const request = requests.useRequestStore()
    // The route's saved request state is read before the selection completes.
    await vi.waitFor(() => expect(request.selectedRoute?.uri).toBe('api/a'))
    await flushPromises()
    expect(request.baseUrl).toBe('http://p.test')
    expect(wrapper.get('[data-route-row]').classes()).toContain('border-primary-500')
  })

  it.each<[string, string | null, boolean]>([
    ['a closure', 'Closure', false],
    ['no controller', null, false],
    ['an empty controller', '', false],
    ['a controller', 'App\\Http\\Controllers\\Api\\UserController@show', true],
  ])('Open in IDE with %s', async (_label, controller, opens) => {
    handle('open_in_ide', () => null)
    activate([row('GET', 'api/a', { controller })], 1, '{"preferred_ide":"cursor"}')
    const wrapper = await tree()
    await wrapper.get('button[title="Open in IDE"]').trigger('click')
    await flushPromises()
    const opened = calls.filter((c) => c.operation === 'open_in_ide').map((c) => c.args)
    expect(opened).toEqual(opens ? [{ projectPath: '/srv/p1', controller, ide: 'cursor' }] : [])
    expect(toasts.useToastStore().toasts.map((t) => t.message)).toEqual(
      opens ? [] : ['Corvane can only open controller-based routes.'],
    )
    expect(requests.useRequestStore().selectedRoute).toBeNull()
  })

  it('logs a failed editor launch and shows nothing', async () => {
    handle('open_in_ide', () => {
      throw new Error('Failed to open /srv/p1/app/X.php in cursor: not found')
    })
    activate([row('GET', 'api/a', { controller: 'X' })])
    const wrapper = await tree()
    await wrapper.get('button[title="Open in IDE"]').trigger('click')
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 5))
    expect(logged('app', 'ERROR')).toEqual([
      'Failed to open in IDE | Failed to open /srv/p1/app/X.php in cursor: not found',
    ])
    expect(toasts.useToastStore().toasts).toEqual([])
  })

  it('hides a route for the session from its context menu, and any click closes the menu', async () => {
    activate([row('GET', 'api/a'), row('GET', 'api/b')])
    const wrapper = await tree()
    await wrapper
      .get('[data-route-key="GET:api/a"]')
      .trigger('contextmenu', { clientX: 10, clientY: 10 })
    const menu = () => document.querySelector('[data-route-menu]')
    expect(menu()?.textContent).toContain('Add to favorites')
    document.body.click()
    await flushPromises()
    expect(menu()).toBeNull()
    await wrapper
      .get('[data-route-key="GET:api/a"]')
      .trigger('contextmenu', { clientX: 10, clientY: 10 })
    const hide = [...menu()!.querySelectorAll('button')].find((b) =>
      b.textContent?.includes('Hide for this session'),
    )!
    hide.click()
    await flushPromises()
    expect(menu()).toBeNull()
    expect(wrapper.findAll('[data-route-row]').map((r) => r.attributes('data-route-key'))).toEqual([
      'GET:api/b',
    ])
  })

  it('shows "No routes found" when the filter leaves nothing', async () => {
    activate([row('GET', 'api/a')])
    view().routeFilter = 'zzz'
    const wrapper = await tree()
    expect(wrapper.text()).toBe('No routes found')
  })
})

describe('RouteTree from the keyboard', () => {
  const ROUTES = () => [row('GET', 'api/a'), row('POST', 'api/b'), row('GET', 'web/c')]

  // The tree, with the filter above it as the sidebar draws them.
  async function sidebar() {
    const RouteFilter = (await import('../src/components/RouteFilter.vue')).default
    const RouteTree = (await import('../src/components/RouteTree.vue')).default
    const Both = defineComponent(() => () => [h(RouteFilter), h(RouteTree)])
    return mount(Both, { attachTo: document.body })
  }

  // A row as the cases name it: a route by its key, a group header by its name in brackets.
  const nameOf = (element: Element | null): string | null => {
    if (!element) return null
    if (element.hasAttribute('data-route-key')) return element.getAttribute('data-route-key')
    if (element.hasAttribute('data-group-header'))
      return `[${element.closest('[data-route-group]')?.getAttribute('data-prefix')}]`
    return element.tagName.toLowerCase()
  }
  const rows = () => [...document.querySelectorAll('[data-tree-row]')]
  const tabStops = () => [...document.querySelectorAll('[data-route-tree] [tabindex="0"]')]
  const find = (name: string) => rows().find((element) => nameOf(element) === name) as HTMLElement

  async function press(key: string) {
    document.activeElement?.dispatchEvent(
      new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }),
    )
    await flushPromises()
  }

  // Each case: where the focus starts, the keys pressed there ("Enter", "ArrowDown", ...), and
  // where the focus is then, which group is collapsed and which route is selected.
  it.each<[string, string, string[], string, string[], string | null]>([
    [
      'Down walks headers and routes in screen order',
      '[api]',
      ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown'],
      'GET:web/c',
      [],
      null,
    ],
    ['Up walks back', 'GET:web/c', ['ArrowUp', 'ArrowUp'], 'POST:api/b', [], null],
    [
      'Down stops at the last row, Up at the first',
      'GET:web/c',
      ['ArrowDown', 'ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowUp'],
      '[api]',
      [],
      null,
    ],
    [
      'Enter on a route selects it as a click does',
      'POST:api/b',
      ['Enter'],
      'POST:api/b',
      [],
      'api/b',
    ],
    [
      'Enter on a header collapses its group, and Down then skips its rows',
      '[api]',
      ['Enter', 'ArrowDown'],
      '[web]',
      ['api'],
      null,
    ],
    [
      'Enter twice on a header opens the group again',
      '[web]',
      ['Enter', 'Enter', 'ArrowDown'],
      'GET:web/c',
      [],
      null,
    ],
    [
      'keys are ignored that the tree does not use',
      'GET:api/a',
      ['ArrowRight', 'a', ' '],
      'GET:api/a',
      [],
      null,
    ],
  ])('%s', async (_, start, keys, focused, collapsedGroups, selected) => {
    activate(ROUTES())
    const wrapper = await sidebar()
    find(start).focus()
    for (const key of keys) await press(key)
    expect(nameOf(document.activeElement)).toBe(focused)
    const collapsed = wrapper
      .findAll('[data-group-header]')
      .filter((header) => header.attributes('aria-expanded') === 'false')
    expect(collapsed.map((header) => nameOf(header.element))).toEqual(
      collapsedGroups.map((group) => `[${group}]`),
    )
    if (selected !== null)
      await vi.waitFor(() => expect(requests.useRequestStore().selectedRoute?.uri).toBe(selected))
    else expect(requests.useRequestStore().selectedRoute).toBeNull()
  })

  it('Tab reaches one row: the first route, then the selected one, then the last one focused while it is drawn', async () => {
    activate(ROUTES())
    const wrapper = await sidebar()
    // Only the tab stop's own buttons are in the Tab order with it.
    const stop = () =>
      tabStops()
        .filter((element) => element.hasAttribute('data-tree-row'))
        .map(nameOf)
    const buttons = () =>
      tabStops()
        .filter((element) => !element.hasAttribute('data-tree-row'))
        .map((button) => button.getAttribute('title'))
    expect(stop()).toEqual(['GET:api/a'])
    expect(buttons()).toEqual(['Open in IDE'])

    await wrapper.get('[data-route-key="GET:web/c"]').trigger('click')
    await vi.waitFor(() => expect(stop()).toEqual(['GET:web/c']))

    find('[api]').focus()
    await flushPromises()
    expect(stop()).toEqual(['[api]'])
    expect(buttons()).toEqual(['Exclude group'])
    find('POST:api/b').focus()
    await flushPromises()
    expect(stop()).toEqual(['POST:api/b'])

    // The focused row's group is collapsed: the stop falls back to the selected route.
    await wrapper.get('[data-prefix="api"] [data-group-header]').trigger('click')
    expect(stop()).toEqual(['GET:web/c'])
    // A filter that leaves neither, and no route drawn: the header.
    view().routeFilter = 'api/a'
    await flushPromises()
    expect(stop()).toEqual(['[api]'])
  })

  it('Down from the filter goes to the first route of what was typed, at once, and Enter opens it', async () => {
    activate(ROUTES())
    const wrapper = await sidebar()
    const input = wrapper.get('input[data-route-filter]')
    ;(input.element as HTMLInputElement).focus()
    await input.setValue('post')
    const down = new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true })
    input.element.dispatchEvent(down)
    await vi.waitFor(() => expect(nameOf(document.activeElement)).toBe('POST:api/b'))
    expect(down.defaultPrevented).toBe(true)
    expect(view().routeFilter).toBe('post')
    expect(rows().map(nameOf)).toEqual(['[api]', 'POST:api/b'])
    await press('Enter')
    await vi.waitFor(() => expect(requests.useRequestStore().selectedRoute?.uri).toBe('api/b'))
  })

  // Ctrl+Enter on a selected row is the send key: the row must not take it.
  it.each(['ctrlKey', 'metaKey', 'shiftKey', 'altKey'])(
    "Enter with %s held is the window's, not the row's",
    async (modifier) => {
      activate(ROUTES())
      await sidebar()
      find('POST:api/b').focus()
      const event = new KeyboardEvent('keydown', {
        key: 'Enter',
        [modifier]: true,
        bubbles: true,
        cancelable: true,
      })
      document.activeElement?.dispatchEvent(event)
      await flushPromises()
      expect(event.defaultPrevented).toBe(false)
      expect(requests.useRequestStore().selectedRoute).toBeNull()
    },
  )

  it("Enter on a row's own button is the button's, not a selection", async () => {
    handle('open_in_ide', () => null)
    activate([row('GET', 'api/a', { controller: 'App\\Http\\Controllers\\A@index' })])
    await sidebar()
    const open = document.querySelector<HTMLElement>(
      '[data-route-key="GET:api/a"] button[title="Open in IDE"]',
    )!
    open.focus()
    await press('Enter')
    await press('ArrowDown')
    expect(document.activeElement).toBe(open)
    expect(requests.useRequestStore().selectedRoute).toBeNull()
  })
})

describe('Sidebar header', () => {
  it('counts every route of the project, whatever the filter shows', async () => {
    const Sidebar = (await import('../src/components/Sidebar.vue')).default
    const routes = Array.from({ length: 12 }, (_, i) => row(i < 3 ? 'POST' : 'GET', `api/r${i}`))
    activate(routes)
    view().routeFilter = 'post'
    const wrapper = mount(Sidebar, {
      props: { modifierHeld: false },
      global: { stubs: { ProjectSelector: true } },
    })
    expect(wrapper.get('[data-route-count]').text()).toBe('Routes: 12')
    expect(wrapper.findAll('[data-route-row]')).toHaveLength(3)
    expect(wrapper.find('[data-favorites-toggle]').exists()).toBe(false)
    expect(wrapper.find('[data-group-mode-button]').exists()).toBe(true)
  })

  it('hides the grouping button without routes and shows the empty state without a project', async () => {
    const Sidebar = (await import('../src/components/Sidebar.vue')).default
    const project = activate([])
    const wrapper = mount(Sidebar, {
      props: { modifierHeld: false },
      global: { stubs: { ProjectSelector: true } },
    })
    expect(wrapper.find('[data-group-mode-button]').exists()).toBe(false)
    project.activeProject = null
    await flushPromises()
    expect(wrapper.get('[data-empty-state]').text()).toBe(
      'Use the selector above to choose a Laravel project and start using Corvane.',
    )
  })

  it('shows the favourites toggle with its titles once a route is a favourite', async () => {
    const Sidebar = (await import('../src/components/Sidebar.vue')).default
    activate([row('GET', 'api/a')], 1, '{"favorite_routes":["GET:api/a"]}')
    const wrapper = mount(Sidebar, {
      props: { modifierHeld: false },
      global: { stubs: { ProjectSelector: true } },
    })
    const toggle = wrapper.get('[data-favorites-toggle]')
    expect(toggle.attributes('title')).toBe('Show favorites only')
    await toggle.trigger('click')
    expect(view().showOnlyFavorites).toBe(true)
    expect(wrapper.get('[data-favorites-toggle]').attributes('title')).toBe('Show all routes')
  })
})

describe('RouteQuickview', () => {
  async function quickview(extra: Partial<RouteRow>) {
    const RouteQuickview = (await import('../src/components/RouteQuickview.vue')).default
    activate([])
    return mount(RouteQuickview, {
      props: { route: row('GET', 'api/users/{id}', extra) },
      attachTo: document.body,
    })
  }
  const card = () => document.querySelector('[data-quickview]') as HTMLElement

  it.each<[string, Partial<RouteRow>, string, string[], boolean]>([
    [
      'a namespaced controller',
      {
        controller: 'App\\Http\\Controllers\\Api\\UserController@show',
        name: 'users.show',
        middleware: '["api","auth:sanctum"]',
      },
      'Api\\UserController@show',
      ['Copy name', 'Copy controller', 'Open in IDE'],
      true,
    ],
    ['a closure without a name', { controller: 'Closure', middleware: '[]' }, 'N/A', [], false],
    [
      'broken middleware text',
      { controller: 'Other\\Ns\\C', middleware: 'not json' },
      'Other\\Ns\\C',
      ['Copy controller', 'Open in IDE'],
      false,
    ],
  ])('%s', async (_label, extra, controller, buttons, hasMiddleware) => {
    const wrapper = await quickview(extra)
    expect(card().querySelector('[data-quickview-controller]')?.textContent).toBe(controller)
    const titles = [...card().querySelectorAll('button[title]')]
      .map((b) => b.getAttribute('title'))
      .filter((t) => t !== 'Close')
    expect(titles).toEqual(buttons)
    expect(card().textContent?.includes('Middlewares')).toBe(hasMiddleware)
    if (!extra.name) expect(card().textContent).toContain('N/A')
    wrapper.unmount()
  })

  it('copies the full controller text', async () => {
    const writeText = vi.fn(async () => {})
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    const wrapper = await quickview({
      controller: 'App\\Http\\Controllers\\Api\\UserController@show',
    })
    ;(card().querySelector('button[title="Copy controller"]') as HTMLElement).click()
    await flushPromises()
    expect(writeText).toHaveBeenCalledWith('App\\Http\\Controllers\\Api\\UserController@show')
    wrapper.unmount()
  })

  it('closes on Escape and on the backdrop, not on the card', async () => {
    const wrapper = await quickview({})
    ;(card().querySelector('h2') as HTMLElement).click()
    expect(wrapper.emitted('close')).toBeUndefined()
    ;(card().querySelector('[data-quickview-backdrop]') as HTMLElement).click()
    expect(wrapper.emitted('close')).toHaveLength(1)
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    expect(wrapper.emitted('close')).toHaveLength(2)
    wrapper.unmount()
  })
})
