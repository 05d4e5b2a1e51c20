// Which floating part covers which: each part is drawn as it appears on screen and its stacking
// order is read from the element the page places.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount as mountWith } from '@vue/test-utils'
import { defineComponent, h, type Plugin } from 'vue'
import { handle, resetHost } from './fakeHost'
import type { ProjectRow } from '../src/db'
import { routeRow } from './rows'

vi.mock('../src/host/bridge', async () => (await import('./fakeHost')).bridgeModule)
vi.setConfig({ testTimeout: 0, hookTimeout: 0 })

const ROUTE = routeRow('GET', 'api/users')
const PROJECT: ProjectRow = {
  id: 1,
  name: 'shop',
  path: '/srv/shop',
  base_url: 'http://shop.test',
  auth_token_ref: null,
  settings: '{}',
  created_at: '',
  updated_at: '',
}

beforeEach(() => {
  resetHost()
  handle('app.version', () => '0.11.0')
  handle('get_os_info', () => 'Debian GNU/Linux 12')
  handle('read_logs', () => '')
  handle('get_project_about', () => ({}))
  vi.resetModules()
})

// The modules were reloaded: the stores and the components share this copy of the state library.
let pinia: Plugin
beforeEach(async () => {
  const { createPinia, setActivePinia } = await import('pinia')
  const created = createPinia()
  setActivePinia(created)
  pinia = created
})

type Options = Parameters<typeof mountWith>[1]
const mount = (part: Parameters<typeof mountWith>[0], options: Options = {}) =>
  mountWith(part, { ...options, attachTo: document.body, global: { plugins: [pinia] } })

afterEach(() => {
  document.body.innerHTML = ''
})

const zOf = (selector: string): number => {
  const element = document.querySelector<HTMLElement>(selector)
  if (!element) throw new Error(`${selector} is not drawn`)
  return Number(element.style.zIndex)
}

const component = async (path: string) => (await import(/* @vite-ignore */ path)).default

// Each part drawn the way the page shows it; the answer is its stacking order.
const PARTS: Record<string, () => Promise<number>> = {
  async layout() {
    const Layout = await component('../src/components/Layout.vue')
    mount(Layout)
    return zOf('[data-layout]')
  },
  async 'route menu'() {
    const { useProjectStore } = await import('../src/stores/project')
    const project = useProjectStore()
    project.activeProject = PROJECT
    project.routes = [ROUTE]
    const wrapper = mount(await component('../src/components/RouteTree.vue'))
    await wrapper.get('[data-route-row]').trigger('contextmenu', { clientX: 5, clientY: 5 })
    return zOf('[data-route-menu]')
  },
  async toast() {
    ;(await import('../src/stores/toast')).useToastStore().show('Syncing routes…', 60_000)
    mount(await component('../src/components/ToastBar.vue'))
    return zOf('[role="status"]')
  },
  async 'quick view'() {
    mount(await component('../src/components/RouteQuickview.vue'), { props: { route: ROUTE } })
    return zOf('[data-quickview]')
  },
  async 'safety confirmation'() {
    const props = { show: true, environment: 'Prod', url: 'https://prod.test/api/users' }
    mount(await component('../src/components/SafetyConfirmDialog.vue'), { props })
    return zOf('[data-safety-backdrop]')
  },
  async 'issue report'() {
    mount(await component('../src/components/IssueReportDialog.vue'))
    await flushPromises()
    return zOf('[data-testid="issue-report-backdrop"]')
  },
  async confirmation() {
    void (await import('../src/stores/confirm')).useConfirmStore().ask('Remove?')
    mount(await component('../src/components/ConfirmDialog.vue'))
    return zOf('[data-testid="confirm-backdrop"]')
  },
  async 'update overlay'() {
    const props = {
      progress: { totalBytes: 10, downloadedBytes: 5, finished: false },
      error: null,
      forced: false,
    }
    mount(await component('../src/components/DownloadProgressOverlay.vue'), { props })
    return zOf('[data-testid="update-overlay"]')
  },
  async tooltip() {
    vi.useFakeTimers()
    try {
      const Tooltip = await component('../src/components/Tooltip.vue')
      const Host = defineComponent(
        () => () => h(Tooltip, { text: 'why', force: true }, () => h('span', 'terse')),
      )
      const wrapper = mount(Host)
      await wrapper.get('span').trigger('mouseenter')
      await vi.advanceTimersByTimeAsync(300)
      return zOf('[role="tooltip"]')
    } finally {
      vi.useRealTimers()
    }
  },
}

// From the bottom up; the parts of one row may share a level.
const ORDER: string[][] = [
  ['layout'],
  ['route menu', 'toast'],
  ['quick view', 'safety confirmation'],
  ['issue report'],
  ['confirmation'],
  ['update overlay', 'tooltip'],
]

const PAIRS = ORDER.flatMap((row, level) =>
  ORDER.slice(level + 1).flatMap((higher) =>
    row.flatMap((lower) => higher.map((upper) => [lower, upper] as const)),
  ),
)

describe('stacking', () => {
  it.each(PAIRS)('the %s lies beneath the %s', async (lower, upper) => {
    const below = await PARTS[lower]()
    document.body.innerHTML = ''
    const above = await PARTS[upper]()
    expect(below).toBeLessThan(above)
  })
})
