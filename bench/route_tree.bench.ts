// A 5,000-route project in the route tree: how long the first drawing takes, and how long one
// filter update takes from the store's text changing until the tree is drawn again.
import { bench, describe } from 'vitest'
import { createApp, nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import RouteTree from '../ui/src/components/RouteTree.vue'
import { useProjectStore } from '../ui/src/stores/project'
import { useRouteViewStore } from '../ui/src/stores/routeView'
import type { RouteRow } from '../ui/src/db'

const ROUTES = 5000
const METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE']
const AREAS = ['api', 'admin', 'billing', 'users', 'reports', 'webhooks', 'teams', 'files']

function routes(): RouteRow[] {
  return Array.from({ length: ROUTES }, (_, i) => ({
    id: i + 1,
    project_id: 1,
    method: METHODS[i % METHODS.length],
    uri: `${AREAS[i % AREAS.length]}/v${i % 3}/resource${i}/{id}`,
    name: `${AREAS[i % AREAS.length]}.resource${i}`,
    controller: `App\\Http\\Controllers\\Resource${i}Controller@show`,
    middleware: '["api"]',
    parameters: '["id"]',
    body_fields: '[]',
    updated_at: '',
  }))
}

function mountTree() {
  const pinia = createPinia()
  setActivePinia(pinia)
  const project = useProjectStore()
  project.activeProject = {
    id: 1,
    name: 'bench',
    path: '/srv/bench',
    base_url: 'http://bench.test',
    auth_token_ref: null,
    settings: '{}',
    created_at: '',
    updated_at: '',
  }
  project.routes = routes()
  const host = document.createElement('div')
  document.body.appendChild(host)
  const app = createApp(RouteTree).use(pinia)
  app.mount(host)
  return { app, host, view: useRouteViewStore() }
}

const mounted = mountTree()
const filters = ['r', 're', 'res', 'reso', 'resource1', 'resource12', 'post', 'admin/v1', '']
let step = 0

describe(`route tree with ${ROUTES} routes`, () => {
  bench('first drawing (grouped by prefix, 50 rows per group)', () => {
    const { app, host } = mountTree()
    app.unmount()
    host.remove()
  })

  bench('one filter update, drawn', async () => {
    mounted.view.routeFilter = filters[step++ % filters.length]
    await nextTick()
  })
})
