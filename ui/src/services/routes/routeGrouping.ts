// Grouping, filtering and exclusion rules of the route tree. Pure functions over route rows,
// so the store and the benchmark share one implementation.
import { routeKey } from '../../db'

export interface RouteLike {
  method: string
  uri: string
  name?: string | null
}

export interface RouteGroup<R extends RouteLike = RouteLike> {
  prefix: string
  routes: R[]
}

export type GroupMode = 'prefix' | 'method' | 'flat'

// Upper and lower case sort together, as a user expects from a list of paths.
const collator = new Intl.Collator(undefined)

const METHOD_ORDER = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE']

export function routePrefix(uri: string): string {
  const rest = uri.startsWith('/') ? uri.slice(1) : uri
  const slash = rest.indexOf('/')
  const prefix = slash === -1 ? rest : rest.slice(0, slash)
  return prefix === '' ? '/' : prefix
}

function groupBy<R extends RouteLike>(routes: R[], keyOf: (route: R) => string): RouteGroup<R>[] {
  const groups = new Map<string, R[]>()
  for (const route of routes) {
    const key = keyOf(route)
    let list = groups.get(key)
    if (!list) groups.set(key, (list = []))
    list.push(route)
  }
  return [...groups].map(([prefix, list]) => ({ prefix, routes: list }))
}

export function groupRoutes<R extends RouteLike>(routes: R[], mode: string): RouteGroup<R>[] {
  if (mode === 'flat') {
    const sorted = [...routes].sort((a, b) => collator.compare(a.uri, b.uri))
    return [{ prefix: 'All Routes', routes: sorted }]
  }
  if (mode === 'method') {
    const groups = groupBy(routes, (route) => route.method)
    const rank = (method: string) => METHOD_ORDER.indexOf(method)
    // Unknown methods keep their order of first appearance, ahead of the five known ones.
    const known = METHOD_ORDER.flatMap((method) =>
      groups.filter((group) => group.prefix === method),
    )
    return [...groups.filter((group) => rank(group.prefix) === -1), ...known]
  }
  const groups = groupBy(routes, (route) => routePrefix(route.uri))
  return groups.sort((a, b) => collator.compare(a.prefix, b.prefix))
}

export function matchesPattern(uri: string, pattern: string): boolean {
  const path = uri.startsWith('/') ? uri : `/${uri}`
  if (pattern.endsWith('*')) return path.startsWith(pattern.slice(0, -1))
  return path === pattern
}

export interface TreeFilter {
  text: string
  excludedRoutes: readonly string[]
  hiddenRoutes: ReadonlySet<string>
  excludedPatterns: readonly string[]
  favorites: ReadonlySet<string>
  showOnlyFavorites: boolean
}

export function filterRouteTree<R extends RouteLike>(
  tree: RouteGroup<R>[],
  filter: TreeFilter,
): RouteGroup<R>[] {
  const needle = filter.text.trim().toLowerCase()
  const favoritesOnly = filter.showOnlyFavorites && filter.favorites.size > 0
  const excluded = new Set(filter.excludedRoutes)
  const visible = (route: R): boolean => {
    const key = routeKey(route)
    if (excluded.has(key) || filter.hiddenRoutes.has(key)) return false
    if (filter.excludedPatterns.some((pattern) => matchesPattern(route.uri, pattern))) return false
    if (favoritesOnly && !filter.favorites.has(key)) return false
    if (needle === '') return true
    return (
      route.uri.toLowerCase().includes(needle) ||
      route.method.toLowerCase().includes(needle) ||
      (!!route.name && route.name.toLowerCase().includes(needle))
    )
  }
  const result: RouteGroup<R>[] = []
  for (const group of tree) {
    const routes = group.routes.filter(visible)
    if (routes.length > 0) result.push({ prefix: group.prefix, routes })
  }
  return result
}

// The list without the keys that a scan no longer returned, or null when nothing went away.
export function pruneKeys(keys: readonly string[], returned: ReadonlySet<string>): string[] | null {
  const kept = keys.filter((key) => returned.has(key))
  return kept.length === keys.length ? null : kept
}

// Keys of `routes` not yet in `existing`, in the routes' order, each once.
export function newKeys(
  existing: readonly string[],
  routes: readonly { method: string; uri: string }[],
): string[] {
  const seen = new Set(existing)
  const added: string[] = []
  for (const route of routes) {
    const key = routeKey(route)
    if (seen.has(key)) continue
    seen.add(key)
    added.push(key)
  }
  return added
}
