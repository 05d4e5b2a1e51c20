import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { calls, handle, installCredentialHost, installSqlHost, logged, resetHost } from './fakeHost'

vi.mock('../src/host/bridge', async () => (await import('./fakeHost')).bridgeModule)

let db: typeof import('../src/db')
let confirms: typeof import('../src/stores/confirm')
let stores: typeof import('../src/stores/project')
let requests: typeof import('../src/stores/request')
let views: typeof import('../src/stores/routeView')
let sql: ReturnType<typeof installSqlHost>

const route = (
  method: string,
  uri: string,
  name: string | null = null,
  controller: string | null = null,
) => ({
  method,
  uri,
  name,
  controller,
  middleware: ['web'],
  parameters: [],
  body_fields: [],
})
type Scanned = ReturnType<typeof route>

// Folders the fake `open_project` knows, and what `scan_project` answers per folder.
const folders: Record<string, { name: string; laravel?: boolean; vendor?: boolean; url?: string }> =
  {
    '/srv/shop': { name: 'shop', url: 'http://shop.test' },
    '/srv/blog': { name: 'blog', url: 'http://blog.test' },
    '/srv/plain': { name: 'plain', laravel: false },
    '/srv/novendor': { name: 'novendor', vendor: false },
    '/srv/broken': { name: 'broken' },
  }
let scans: Record<string, Scanned[] | Error>

function installProjectCommands(): void {
  handle('open_project', ({ path }) => {
    const folder = folders[String(path)]
    if (!folder) throw new Error('Directory does not exist.')
    const url = folder.url ?? ''
    return {
      project: {
        id: null,
        name: folder.name,
        path,
        base_url: url,
        auth_token_ref: null,
        created_at: null,
        updated_at: null,
      },
      is_laravel: folder.laravel ?? true,
      has_env: true,
      has_vendor: folder.vendor ?? true,
      base_url: url,
    }
  })
  handle('scan_project', ({ projectPath }) => {
    const answer = scans[String(projectPath)] ?? []
    if (answer instanceof Error) throw answer
    return { routes: answer, errors: [] }
  })
}

const commandArgs = (operation: string) =>
  calls.filter((c) => c.operation === operation).map((c) => c.args)
const storedSettings = (id: number) =>
  JSON.parse(
    (
      sql
        .open('sqlite:corvane.db')
        .prepare('SELECT settings FROM projects WHERE id = ?')
        .get(id) as { settings: string }
    ).settings,
  )
const keys = (routes: { method: string; uri: string }[]) =>
  routes.map((r) => `${r.method}:${r.uri}`)

beforeEach(async () => {
  resetHost()
  sql = installSqlHost()
  installCredentialHost()
  installProjectCommands()
  scans = {
    '/srv/shop': [
      route('GET', 'api/users', 'users.index'),
      route('POST', 'api/users'),
      route('GET', '/'),
    ],
    '/srv/blog': [route('GET', 'posts')],
  }
  vi.resetModules()
  db = await import('../src/db')
  confirms = await import('../src/stores/confirm')
  stores = await import('../src/stores/project')
  requests = await import('../src/stores/request')
  views = await import('../src/stores/routeView')
  setActivePinia(createPinia())
})

afterEach(() => sql.close())

const view = () => views.useRouteViewStore()

async function opened(path = '/srv/shop') {
  const project = stores.useProjectStore()
  await project.loadProjects()
  await project.openProject(path)
  return project
}

describe('opening and scanning', () => {
  it('validates, stores, scans and groups a Laravel folder', async () => {
    const project = await opened()
    expect(project.activeProject).toMatchObject({
      name: 'shop',
      path: '/srv/shop',
      base_url: 'http://shop.test',
    })
    expect(project.projects.map((p) => p.name)).toEqual(['shop'])
    expect(keys(project.routes)).toEqual(['GET:/', 'GET:api/users', 'POST:api/users'])
    expect(view().routeTree.map((g) => [g.prefix, g.routes.length])).toEqual([
      ['/', 1],
      ['api', 2],
    ])
    expect([project.scanning, project.scanProgress, project.error]).toEqual([false, '', null])
    expect(commandArgs('open_project')).toEqual([{ path: '/srv/shop', dockerConfig: null }])
    expect(commandArgs('scan_project')).toEqual([{ projectPath: '/srv/shop', dockerConfig: null }])
    expect(logged('project')).toContain('Opening project: /srv/shop')
    expect(logged('scanner')).toEqual(['Scan complete: 3 routes, 0 errors'])
  })

  it.each([
    [
      '/srv/plain',
      'You are trying to load a project that is not Laravel. Please make sure you load a valid Laravel project above the Laravel 9 version.',
      'Not a Laravel project: /srv/plain',
    ],
    [
      '/srv/novendor',
      'Dependencies not installed. Run `composer install` in your project directory.',
      'Missing vendor directory: /srv/novendor — composer install required',
    ],
  ])('%s is refused and the previous project stays active', async (path, message, warning) => {
    const project = await opened()
    const request = requests.useRequestStore()
    await request.selectRoute(project.routes[0], 'http://shop.test')
    await project.openProject(path)
    expect(project.activeProject?.path).toBe('/srv/shop')
    expect(request.selectedRoute).toBeNull()
    expect(project.error).toBe(message)
    expect(project.scanning).toBe(false)
    expect(logged('project', 'WARN')).toEqual([warning])
    expect(commandArgs('scan_project')).toHaveLength(1)
  })

  it('clears the error after 15 seconds', async () => {
    const project = await opened('/srv/plain')
    vi.useFakeTimers()
    try {
      // It never rejects (it reports the failure); the timers below drive it to its end.
      void project.reportFailure('x', async () => Promise.reject(new Error('boom')))
      await vi.advanceTimersByTimeAsync(14999)
      expect(project.error).toBe('boom')
      await vi.advanceTimersByTimeAsync(1)
      expect(project.error).toBeNull()
    } finally {
      vi.useRealTimers()
    }
  })

  it("opens a folder with that folder's own Docker settings, never the active project's", async () => {
    const project = await opened('/srv/blog')
    await project.updateSettings({
      docker: { enabled: true, container_name: 'blog-app', working_dir: '/app' },
    })
    const blogId = project.activeProject!.id
    await project.openProject('/srv/shop')
    expect(commandArgs('open_project').at(-1)).toEqual({ path: '/srv/shop', dockerConfig: null })
    expect(commandArgs('scan_project').at(-1)).toEqual({
      projectPath: '/srv/shop',
      dockerConfig: null,
    })
    expect(project.activeProject?.base_url).toBe('http://shop.test')

    // Back to the stored folder: its own container again.
    await project.openProject('/srv/blog')
    const blogDocker = { enabled: true, container_name: 'blog-app', working_dir: '/app' }
    expect(commandArgs('open_project').at(-1)).toEqual({
      path: '/srv/blog',
      dockerConfig: blogDocker,
    })
    expect(commandArgs('scan_project').at(-1)).toEqual({
      projectPath: '/srv/blog',
      dockerConfig: blogDocker,
    })
    expect(project.activeProject?.id).toBe(blogId)
  })

  it('passes no container while Docker is on without a container name', async () => {
    const project = await opened()
    await project.updateSettings({
      docker: { enabled: true, container_name: '', working_dir: '/var/www/html' },
    })
    await project.rescan()
    expect(commandArgs('scan_project').at(-1)).toEqual({
      projectPath: '/srv/shop',
      dockerConfig: null,
    })
  })

  it('prunes vanished favourites and exclusions but keeps patterns and the favourites flag', async () => {
    const project = await opened()
    const [root, users] = [project.routes[0], project.routes[1]]
    await view().toggleFavorite(root)
    await view().excludeRoutePermanently(users)
    view().toggleFavoritesFilter()
    scans['/srv/shop'] = [route('POST', 'api/users')]
    await project.rescan()
    const stored = storedSettings(project.activeProject!.id)
    expect([stored.favorite_routes, stored.excluded_routes]).toEqual([[], []])
    expect(stored.excluded_patterns).toContain('/storage*')
    // rescan empties the flag through openProject; pruning itself leaves it be.
    expect(keys(view().filteredRouteTree.flatMap((g) => g.routes))).toEqual(['POST:api/users'])
  })

  it('a failure while storing the routes keeps the stored ones and the settings, and is shown', async () => {
    handle('check_docker_available', () => false)
    const project = await opened()
    await view().excludeRoutePermanently(project.routes[2])
    const before = project.routes
    scans['/srv/shop'] = [route('GET', 'api/users')]
    sql.failOnce('DELETE FROM routes')
    await project.rescan()
    expect(project.error).toBe('disk I/O error')
    expect(project.routes).toEqual(before)
    expect(storedSettings(project.activeProject!.id).excluded_routes).toEqual(['POST:api/users'])
    expect(project.parsedSettings.excluded_routes).toEqual(['POST:api/users'])
  })

  it('hides routes matched by the default patterns', async () => {
    scans['/srv/shop'] = [route('GET', 'storage/{path}'), route('GET', 'api/users')]
    const project = await opened()
    expect(keys(view().filteredRouteTree.flatMap((g) => g.routes))).toEqual(['GET:api/users'])
    expect(project.routes).toHaveLength(2)
  })
})

describe('a failed scan after a good project', () => {
  it.each([
    [
      'Artisan exits with an error',
      new Error(
        'Failed to run route:list:\nPHP Parse error: syntax error\n\nPlease fix the error above and try again.',
      ),
    ],
    [
      'Artisan prints a cut-off route list',
      new Error('Failed to parse route:list output: EOF while parsing a list at line 1 column 512'),
    ],
  ])('%s: the new project shows its error and none of the old routes', async (_label, failure) => {
    handle('check_docker_available', () => false)
    const project = await opened()
    const request = requests.useRequestStore()
    await request.selectRoute(project.routes[0], 'http://shop.test')
    scans['/srv/broken'] = failure
    await project.openProject('/srv/broken')
    expect(project.activeProject?.name).toBe('broken')
    expect([project.routes, view().routeTree, view().filteredRouteTree]).toEqual([[], [], []])
    expect(request.selectedRoute).toBeNull()
    expect(project.error).toBe(failure.message)
  })

  it('a project with routes stored earlier shows those after its scan fails', async () => {
    handle('check_docker_available', () => false)
    scans['/srv/broken'] = [route('GET', 'kept')]
    const project = await opened('/srv/broken')
    await project.openProject('/srv/shop')
    scans['/srv/broken'] = new Error('artisan failed')
    await project.openProject('/srv/broken')
    expect(keys(project.routes)).toEqual(['GET:kept'])
    expect(view().routeTree.map((g) => g.prefix)).toEqual(['kept'])
    expect(project.error).toBe('artisan failed')
  })
})

describe('the Docker offer after a failure', () => {
  beforeEach(() => {
    scans['/srv/shop'] = new Error('PHP executable not found')
  })

  async function failedScan(answer: boolean | Error, decision?: boolean) {
    handle('check_docker_available', () => {
      if (answer instanceof Error) throw answer
      return answer
    })
    const project = stores.useProjectStore()
    const running = project.openProject('/srv/shop')
    if (decision !== undefined) {
      await vi.waitFor(() => expect(confirms.useConfirmStore().show).toBe(true))
      expect(confirms.useConfirmStore().description).toBe(
        'PHP is not available locally. Would you like to use a Docker container instead?',
      )
      expect(confirms.useConfirmStore().options).toEqual({
        title: 'Use Docker?',
        confirm: 'Yes, use Docker',
        cancel: 'No',
      })
      confirms.useConfirmStore().answer(decision)
    }
    await running
    return project
  }

  it('accepted: Docker switched on for the scanned project and its settings tab asked for', async () => {
    const project = await failedScan(true, true)
    expect(storedSettings(project.activeProject!.id).docker).toEqual({
      enabled: true,
      container_name: '',
      working_dir: '/var/www/html',
    })
    expect([project.pendingSettingsTab, project.error]).toEqual(['docker', null])
    expect(logged('scanner', 'ERROR')[0]).toMatch(
      /^Route scan failed \| .*PHP executable not found/,
    )
  })

  it('accepted with no active project: nothing is written, the settings tab is still asked for', async () => {
    handle('check_docker_available', () => true)
    const project = stores.useProjectStore()
    const running = project.openProject('/srv/missing')
    await vi.waitFor(() => expect(confirms.useConfirmStore().show).toBe(true))
    confirms.useConfirmStore().answer(true)
    await running
    expect([project.activeProject, project.pendingSettingsTab, project.error]).toEqual([
      null,
      'docker',
      null,
    ])
    expect(calls.filter((c) => String(c.args.query ?? '').startsWith('UPDATE projects'))).toEqual(
      [],
    )
  })

  it.each<[string, boolean | Error, boolean | undefined]>([
    ['declined', true, false],
    ['no Docker', false, undefined],
    ['check failed', new Error('docker: permission denied'), undefined],
  ])('%s: the failure text is shown', async (_label, answer, decision) => {
    const project = await failedScan(answer, decision)
    expect(project.error).toBe('PHP executable not found')
    expect(project.pendingSettingsTab).toBeNull()
    expect(logged('project', 'WARN')).toEqual(
      answer instanceof Error
        ? ['Docker availability check failed | docker: permission denied']
        : [],
    )
  })

  it('with Docker already on, no offer is made', async () => {
    handle('check_docker_available', () => true)
    const project = await opened('/srv/blog')
    await project.updateSettings({
      docker: { enabled: true, container_name: 'c', working_dir: '/app' },
    })
    scans['/srv/blog'] = new Error('container not running')
    await project.rescan()
    expect(project.error).toBe('container not running')
    expect(commandArgs('check_docker_available')).toEqual([])
  })
})

describe('switching and removing projects', () => {
  it('reads the stored document again when a project is selected', async () => {
    const project = await opened('/srv/blog')
    await project.openProject('/srv/shop')
    const blog = project.projects.find((p) => p.name === 'blog')!
    await db.updateProjectSettings(blog.id, '{"excluded_routes":["GET:posts"]}')
    view().routeFilter = 'x'
    await project.selectProject(blog)
    expect(view().routeFilter).toBe('')
    expect(project.parsedSettings.excluded_routes).toEqual(['GET:posts'])
    expect(view().filteredRouteTree).toEqual([])
    expect(keys(project.routes)).toEqual(['GET:posts'])
    expect(logged('project')).toContain(`Switching to project: blog (id=${blog.id})`)
    expect(commandArgs('scan_project')).toHaveLength(2)
  })

  it('a rescan forgets what every other route showed, and keeps the route shown with its answer', async () => {
    const project = await opened()
    const request = requests.useRequestStore()
    const [first, second] = project.routes
    const shown = (status: number) => ({
      status,
      statusText: '',
      headers: [],
      body: '',
      time: 0,
      size: 0,
      cookies: [],
    })
    await request.selectRoute(first, 'http://shop.test')
    request.response = shown(201)
    await request.selectRoute(second, 'http://shop.test')
    request.response = shown(202)
    await request.selectRoute(first, 'http://shop.test')
    expect(request.response?.status).toBe(201)
    view().routeFilter = 'users'
    await project.rescan()
    expect([request.selectedRoute?.id, request.response?.status, view().routeFilter]).toEqual([
      first.id,
      201,
      'users',
    ])
    await request.selectRoute(second, 'http://shop.test')
    expect(request.response).toBeNull()
  })

  it('a rescan that no longer returns the route shown deselects it', async () => {
    const project = await opened()
    const request = requests.useRequestStore()
    const gone = project.routes.find((row) => row.uri === '/')!
    await request.selectRoute(gone, 'http://shop.test')
    view().routeFilter = 'users'
    scans['/srv/shop'] = [route('GET', 'api/users', 'users.index'), route('POST', 'api/users')]
    await project.rescan()
    expect(project.routes.some((route) => route.id === gone.id)).toBe(false)
    expect(request.selectedRoute).toBeNull()
  })

  it('removing the active project empties the view', async () => {
    const project = await opened()
    const request = requests.useRequestStore()
    await request.selectRoute(project.routes[0], '')
    await project.removeProject(project.activeProject!.id)
    expect([project.activeProject, project.routes, view().routeTree, project.projects]).toEqual([
      null,
      [],
      [],
      [],
    ])
    expect(request.selectedRoute).toBeNull()
  })

  it('a failing removal reaches the user and the log', async () => {
    const project = await opened()
    sql.failOnce('DELETE FROM projects')
    await project.reportFailure('Failed to remove project', () =>
      project.removeProject(project.activeProject!.id),
    )
    expect(project.error).toBe('disk I/O error')
    expect(logged('app', 'ERROR')).toEqual(['Failed to remove project | disk I/O error'])
  })
})

describe('favourites, exclusions and environments', () => {
  it('two quick toggles of one route leave the favourites as they were', async () => {
    const project = await opened()
    const [a, b] = project.routes
    await view().toggleFavorite(a)
    await Promise.all([view().toggleFavorite(b), view().toggleFavorite(b)])
    expect(storedSettings(project.activeProject!.id).favorite_routes).toEqual(['GET:/'])
    view().toggleFavoritesFilter()
    await view().toggleFavorite(a)
    expect([view().hasFavorites, view().showOnlyFavorites]).toEqual([false, false])
  })

  it('a failed toggle does not stop the next one', async () => {
    const project = await opened()
    sql.failOnce('UPDATE projects')
    const first = view().toggleFavorite(project.routes[0])
    const second = view().toggleFavorite(project.routes[1])
    await expect(first).rejects.toBeDefined()
    await second
    expect(storedSettings(project.activeProject!.id).favorite_routes).toEqual(['GET:api/users'])
  })

  it('excludes permanently once per key, in order, and deselects', async () => {
    const project = await opened()
    const request = requests.useRequestStore()
    const [root, users, create] = project.routes
    await request.selectRoute(create, '')
    await view().excludeRoutePermanently(users)
    await view().excludeGroupPermanently([root, users, create])
    expect(storedSettings(project.activeProject!.id).excluded_routes).toEqual([
      'GET:api/users',
      'GET:/',
      'POST:api/users',
    ])
    expect(request.selectedRoute).toBeNull()
    const writes = calls.filter((c) =>
      String(c.args.query ?? '').startsWith('UPDATE projects'),
    ).length
    await view().excludeGroupPermanently([root])
    expect(
      calls.filter((c) => String(c.args.query ?? '').startsWith('UPDATE projects')).length,
    ).toBe(writes)
    await view().restoreExcludedRoute('GET:/')
    expect(storedSettings(project.activeProject!.id).excluded_routes).toEqual([
      'GET:api/users',
      'POST:api/users',
    ])
  })

  it('hides for the session without writing', async () => {
    const project = await opened()
    const request = requests.useRequestStore()
    await request.selectRoute(project.routes[0], '')
    view().excludeRouteTemporarily(project.routes[0])
    view().excludeGroupTemporarily([project.routes[2]])
    expect(keys(view().filteredRouteTree.flatMap((g) => g.routes))).toEqual(['GET:api/users'])
    expect(request.selectedRoute).toBeNull()
    expect(storedSettings(project.activeProject!.id).excluded_routes ?? []).toEqual([])
  })

  it('a route hidden for the session in one project stays visible in another', async () => {
    scans['/srv/blog'] = [route('GET', '/'), route('GET', 'posts')]
    const project = await opened()
    view().excludeRouteTemporarily(project.routes[0])
    expect(keys(view().filteredRouteTree.flatMap((g) => g.routes))).toEqual([
      'GET:api/users',
      'POST:api/users',
    ])
    await project.openProject('/srv/blog')
    expect(keys(view().filteredRouteTree.flatMap((g) => g.routes))).toEqual(['GET:/', 'GET:posts'])
    await project.selectProject(project.projects.find((p) => p.name === 'shop')!)
    expect(keys(view().filteredRouteTree.flatMap((g) => g.routes))).toEqual([
      'GET:api/users',
      'POST:api/users',
    ])
  })

  it('switches environments by index and rebases the selected route', async () => {
    const project = await opened()
    const request = requests.useRequestStore()
    const staging = {
      name: 'Staging',
      color: '#f97316',
      url: 'https://staging.test',
      is_local: false,
    }
    await project.updateSettings({ live_request: { environments: [staging], active_index: 0 } })
    await request.selectRoute(project.routes[0], project.activeEnvironment.url)
    await project.setEnvironment(5)
    expect(project.activeEnvironment.name).toBe('Local')
    await project.setEnvironment(1)
    expect(project.activeEnvironment.url).toBe('https://staging.test')
    await vi.waitFor(() => expect(request.baseUrl).toBe('https://staging.test'))
    expect(storedSettings(project.activeProject!.id).live_request).toEqual({
      environments: [staging],
      active_index: 1,
    })
    expect(logged('project')).toContain('Switching environment to: Staging (https://staging.test)')
  })

  it('saves the group mode and regroups', async () => {
    const project = await opened()
    await view().setGroupMode('method')
    expect(view().routeTree.map((g) => g.prefix)).toEqual(['GET', 'POST'])
    expect(storedSettings(project.activeProject!.id).route_group_mode).toBe('method')
  })
})
