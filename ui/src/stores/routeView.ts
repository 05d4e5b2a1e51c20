// What the route browser shows of the active project: its routes and their grouping, the
// typed filter, the routes hidden for the session, the favourites and the favourites-only
// switch. The project store fills and clears it and re-exports its members, so callers may
// use either; settings are read and written through the project store.
import { defineStore, getActivePinia } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { routeKey } from '../db'
import type { RouteRow } from '../db'
import type { ProjectSettings } from '../services/constants'
import type { SettingsPatch } from '../services/settings'
import { filterRouteTree, groupRoutes, newKeys, type RouteGroup } from '../services/routeGrouping'
import { useProjectStore } from './project'
import { useRequestStore } from './request'

const NO_KEYS: ReadonlySet<string> = new Set()

// What the view needs of the project store.
interface ProjectSource {
  readonly activeProject: { id: number } | null
  readonly parsedSettings: ProjectSettings
  updateSettings(patch: SettingsPatch): Promise<void>
}

export const useRouteViewStore = defineStore('routeView', () => {
  // The project store uses this one while it is being set up, so it is looked up only when
  // first needed, from the page's own store registry.
  const pinia = getActivePinia()
  let projectStore: ProjectSource | undefined
  const project = (): ProjectSource => (projectStore ??= useProjectStore(pinia))
  const request = useRequestStore()

  // Thousands of rows are only ever replaced whole, so they are not made deeply reactive.
  const routes = shallowRef<RouteRow[]>([])
  const routeTree = shallowRef<RouteGroup<RouteRow>[]>([])
  const routeFilter = ref('')
  const showOnlyFavorites = ref(false)
  // Hidden route keys per project id: one project's hidden routes never hide another's routes
  // of the same method and URI.
  const hiddenByProject = shallowRef<ReadonlyMap<number, ReadonlySet<string>>>(new Map())

  const activeId = (): number | undefined => project().activeProject?.id
  const settings = (): ProjectSettings => project().parsedSettings

  const sessionHiddenRoutes = computed<ReadonlySet<string>>(() => {
    const id = activeId()
    return (id !== undefined && hiddenByProject.value.get(id)) || NO_KEYS
  })
  const favoriteRouteKeys = computed(() => new Set(settings().favorite_routes))
  const hasFavorites = computed(() => favoriteRouteKeys.value.size > 0)
  const filteredRouteTree = computed(() =>
    filterRouteTree(routeTree.value, {
      text: routeFilter.value,
      excludedRoutes: settings().excluded_routes,
      hiddenRoutes: sessionHiddenRoutes.value,
      excludedPatterns: settings().excluded_patterns,
      favorites: favoriteRouteKeys.value,
      showOnlyFavorites: showOnlyFavorites.value,
    }),
  )

  function rebuildTree(): void {
    routeTree.value = groupRoutes(routes.value, settings().route_group_mode)
  }

  function setRoutes(rows: RouteRow[]): void {
    routes.value = rows
    rebuildTree()
  }

  function clearRoutes(): void {
    routes.value = []
    routeTree.value = []
  }

  // What the user narrowed the view to does not follow them into another project.
  function resetView(): void {
    routeFilter.value = ''
    showOnlyFavorites.value = false
  }

  async function setGroupMode(mode: ProjectSettings['route_group_mode']): Promise<void> {
    await project().updateSettings({ route_group_mode: mode })
    rebuildTree()
  }

  function deselectIfAmong(routesGone: readonly RouteRow[]): void {
    const selected = request.selectedRoute
    if (selected && routesGone.some((route) => routeKey(route) === routeKey(selected))) request.deselectRoute()
  }

  function hide(keys: string[]): void {
    const id = activeId()
    if (id === undefined) return
    const next = new Map(hiddenByProject.value)
    next.set(id, new Set([...(next.get(id) ?? []), ...keys]))
    hiddenByProject.value = next
  }

  function excludeRouteTemporarily(route: RouteRow): void {
    hide([routeKey(route)])
    deselectIfAmong([route])
  }

  function excludeGroupTemporarily(group: readonly RouteRow[]): void {
    hide(group.map(routeKey))
    deselectIfAmong(group)
  }

  async function excludeGroupPermanently(group: readonly RouteRow[]): Promise<void> {
    const current = settings().excluded_routes
    const added = newKeys(current, group)
    if (added.length > 0) await project().updateSettings({ excluded_routes: [...current, ...added] })
    deselectIfAmong(group)
  }

  async function excludeRoutePermanently(route: RouteRow): Promise<void> {
    await excludeGroupPermanently([route])
  }

  async function restoreExcludedRoute(key: string): Promise<void> {
    await project().updateSettings({ excluded_routes: settings().excluded_routes.filter((k) => k !== key) })
  }

  function isFavorite(route: RouteRow): boolean {
    return favoriteRouteKeys.value.has(routeKey(route))
  }

  // Each toggle reads the list only when its turn comes, so quick toggles never undo each other.
  let favoriteQueue: Promise<unknown> = Promise.resolve()

  function toggleFavorite(route: RouteRow): Promise<void> {
    const run = async () => {
      const key = routeKey(route)
      const current = settings().favorite_routes
      const next = current.includes(key) ? current.filter((k) => k !== key) : [...current, key]
      await project().updateSettings({ favorite_routes: next })
      if (next.length === 0) showOnlyFavorites.value = false
    }
    const turn = favoriteQueue.then(run, run)
    favoriteQueue = turn.catch(() => undefined)
    return turn
  }

  function toggleFavoritesFilter(): void {
    showOnlyFavorites.value = !showOnlyFavorites.value
  }

  return {
    routes,
    routeTree,
    routeFilter,
    showOnlyFavorites,
    sessionHiddenRoutes,
    favoriteRouteKeys,
    hasFavorites,
    filteredRouteTree,
    rebuildTree,
    setRoutes,
    clearRoutes,
    resetView,
    setGroupMode,
    excludeRouteTemporarily,
    excludeRoutePermanently,
    excludeGroupTemporarily,
    excludeGroupPermanently,
    restoreExcludedRoute,
    isFavorite,
    toggleFavorite,
    toggleFavoritesFilter,
  }
})
