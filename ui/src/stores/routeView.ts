// What the route browser shows of the active project's routes: their grouping, the typed
// filter, the routes hidden for the session, the favourites, the favourites-only switch and the
// groups shown whole. The rows and the settings come from the project store, through which the
// settings are also written; what the user narrowed the view to is forgotten when the project
// is left.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef, watch } from 'vue'
import { routeKey } from '../db'
import type { RouteRow } from '../db'
import type { ProjectSettings } from '../services/constants'
import { filterRouteTree, groupRoutes, newKeys } from '../services/routes/routeGrouping'
import { useProjectStore } from './project'
import { useRequestStore } from './request'

const NO_KEYS: ReadonlySet<string> = new Set()

// A group longer than this shows its first rows and a button for the rest.
export const ROUTES_PER_GROUP = 50

export const useRouteViewStore = defineStore('routeView', () => {
  const project = useProjectStore()
  const request = useRequestStore()

  const routeFilter = ref('')
  const showOnlyFavorites = ref(false)
  // Hidden route keys per project id: one project's hidden routes never hide another's routes
  // of the same method and URI.
  const hiddenByProject = shallowRef<ReadonlyMap<number, ReadonlySet<string>>>(new Map())
  // Groups whose rows are all shown: kept while the tree is drawn again after a scan, forgotten
  // when another project becomes active.
  const wholeGroups = ref(new Set<string>())

  const activeId = (): number | undefined => project.activeProject?.id
  const settings = (): ProjectSettings => project.parsedSettings

  // Only a change of the mode itself regroups, not every write of the settings document.
  const groupMode = computed(() => settings().route_group_mode)
  const routeTree = computed(() => groupRoutes(project.routes, groupMode.value))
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

  // What the user narrowed the view to does not follow them into another project.
  function resetView(): void {
    routeFilter.value = ''
    showOnlyFavorites.value = false
  }

  // A rescan brings the same routes back: the filter typed stays on them.
  project.onChange((change) => {
    if (change.kind === 'leaving' && !change.rescan) resetView()
  })

  watch(
    () => project.activeProject?.id,
    (id, before) => {
      if (id !== before) wholeGroups.value.clear()
    },
    { flush: 'sync' },
  )

  function showWholeGroup(prefix: string): void {
    wholeGroups.value.add(prefix)
  }

  async function setGroupMode(mode: ProjectSettings['route_group_mode']): Promise<void> {
    await project.updateSettings({ route_group_mode: mode })
  }

  function deselectIfAmong(routesGone: readonly RouteRow[]): void {
    const selected = request.selectedRoute
    if (selected && routesGone.some((route) => routeKey(route) === routeKey(selected)))
      request.deselectRoute()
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
    if (added.length > 0) await project.updateSettings({ excluded_routes: [...current, ...added] })
    deselectIfAmong(group)
  }

  async function excludeRoutePermanently(route: RouteRow): Promise<void> {
    await excludeGroupPermanently([route])
  }

  async function restoreExcludedRoute(key: string): Promise<void> {
    await project.updateSettings({
      excluded_routes: settings().excluded_routes.filter((k) => k !== key),
    })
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
      await project.updateSettings({ favorite_routes: next })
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
    routeTree,
    routeFilter,
    showOnlyFavorites,
    wholeGroups,
    sessionHiddenRoutes,
    favoriteRouteKeys,
    hasFavorites,
    filteredRouteTree,
    showWholeGroup,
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
