import { describe, expect, it } from 'vitest'
import {
  filterRouteTree,
  groupRoutes,
  matchesPattern,
  newKeys,
  pruneKeys,
  routePrefix,
  type RouteLike,
  type TreeFilter,
} from './routeGrouping'
import { routeKey } from '../../db'

const r = (method: string, uri: string, name: string | null = null): RouteLike => ({
  method,
  uri,
  name,
})
const shape = (groups: { prefix: string; routes: RouteLike[] }[]) =>
  groups.map((g) => [g.prefix, g.routes.map(routeKey)])

describe('routePrefix', () => {
  it.each([
    ['/', '/'],
    ['api/users', 'api'],
    ['/api/users/{id}', 'api'],
    ['//double', '/'],
    ['login', 'login'],
    ['', '/'],
  ])('%s groups under %s', (uri, prefix) => {
    expect(routePrefix(uri)).toBe(prefix)
  })
})

describe('groupRoutes', () => {
  const routes = [
    r('GET', 'users'),
    r('DELETE', 'api/users/{id}'),
    r('OPTIONS', 'api/users'),
    r('GET', 'Beta'),
    r('POST', 'api/users'),
    r('GET', '/'),
    r('PATCH', 'alpha'),
    r('CONNECT', 'x'),
  ]

  it('groups by first path segment, sorted with case folded, keeping database order inside', () => {
    expect(shape(groupRoutes(routes, 'prefix'))).toEqual([
      ['/', ['GET:/']],
      ['alpha', ['PATCH:alpha']],
      ['api', ['DELETE:api/users/{id}', 'OPTIONS:api/users', 'POST:api/users']],
      ['Beta', ['GET:Beta']],
      ['users', ['GET:users']],
      ['x', ['CONNECT:x']],
    ])
  })

  it('treats an unknown mode as prefix grouping', () => {
    expect(groupRoutes(routes, 'bogus')).toEqual(groupRoutes(routes, 'prefix'))
  })

  it('groups by method with unknown methods first, in order of first appearance', () => {
    expect(shape(groupRoutes(routes, 'method')).map(([prefix]) => prefix)).toEqual([
      'OPTIONS',
      'CONNECT',
      'GET',
      'POST',
      'PATCH',
      'DELETE',
    ])
    expect(shape(groupRoutes(routes, 'method'))[2]).toEqual([
      'GET',
      ['GET:users', 'GET:Beta', 'GET:/'],
    ])
  })

  it('puts everything in one group sorted by URI in flat mode', () => {
    expect(shape(groupRoutes(routes, 'flat'))).toEqual([
      [
        'All Routes',
        [
          'GET:/',
          'PATCH:alpha',
          'OPTIONS:api/users',
          'POST:api/users',
          'DELETE:api/users/{id}',
          'GET:Beta',
          'GET:users',
          'CONNECT:x',
        ],
      ],
    ])
  })
})

describe('matchesPattern', () => {
  it.each([
    ['storage/logs', '/storage*', true],
    ['/storage', '/storage*', true],
    ['/storagex', '/storage*', true],
    ['api/storage', '/storage*', false],
    ['health', '/health', true],
    ['/health', '/health', true],
    ['/health/deep', '/health', false],
    ['/Health', '/health', false],
    ['anything', '*', true],
    ['/x', '', false],
  ])('%s against %s is %s', (uri, pattern, expected) => {
    expect(matchesPattern(uri, pattern)).toBe(expected)
  })
})

describe('filterRouteTree', () => {
  const tree = [
    {
      prefix: 'api',
      routes: [r('GET', 'api/users', 'users.index'), r('POST', 'api/budget', 'budget.store')],
    },
    { prefix: 'storage', routes: [r('GET', 'storage/logs')] },
    { prefix: 'widgets', routes: [r('PUT', 'widgets/{id}', 'widgets.target')] },
  ]
  const none: TreeFilter = {
    text: '',
    excludedRoutes: [],
    hiddenRoutes: new Set(),
    excludedPatterns: [],
    favorites: new Set(),
    showOnlyFavorites: false,
  }
  const keys = (filter: Partial<TreeFilter>) =>
    filterRouteTree(tree, { ...none, ...filter }).flatMap((g) => g.routes.map(routeKey))

  it.each<[string, Partial<TreeFilter>, string[]]>([
    ['no filter', {}, ['GET:api/users', 'POST:api/budget', 'GET:storage/logs', 'PUT:widgets/{id}']],
    [
      '"get" by method, URI and name',
      { text: 'get' },
      ['GET:api/users', 'POST:api/budget', 'GET:storage/logs', 'PUT:widgets/{id}'],
    ],
    ['trimmed, case-folded', { text: '  USERS ' }, ['GET:api/users']],
    ['by name', { text: 'store' }, ['POST:api/budget']],
    [
      'excluded key',
      { excludedRoutes: ['GET:api/users'] },
      ['POST:api/budget', 'GET:storage/logs', 'PUT:widgets/{id}'],
    ],
    [
      'hidden for the session',
      { hiddenRoutes: new Set(['PUT:widgets/{id}']) },
      ['GET:api/users', 'POST:api/budget', 'GET:storage/logs'],
    ],
    [
      'pattern',
      { excludedPatterns: ['/storage*'] },
      ['GET:api/users', 'POST:api/budget', 'PUT:widgets/{id}'],
    ],
    [
      'favourites only',
      { favorites: new Set(['POST:api/budget']), showOnlyFavorites: true },
      ['POST:api/budget'],
    ],
    [
      'favourites only without any favourite has no effect',
      { showOnlyFavorites: true },
      ['GET:api/users', 'POST:api/budget', 'GET:storage/logs', 'PUT:widgets/{id}'],
    ],
    [
      'favourites listed but flag off',
      { favorites: new Set(['POST:api/budget']) },
      ['GET:api/users', 'POST:api/budget', 'GET:storage/logs', 'PUT:widgets/{id}'],
    ],
    [
      'filter text on top of exclusions',
      { text: 'api', excludedRoutes: ['POST:api/budget'] },
      ['GET:api/users'],
    ],
  ])('%s', (_label, filter, expected) => {
    expect(keys(filter)).toEqual(expected)
  })

  it('drops groups left empty', () => {
    const groups = filterRouteTree(tree, { ...none, text: 'logs' })
    expect(groups.map((g) => g.prefix)).toEqual(['storage'])
  })
})

describe('pruneKeys and newKeys', () => {
  it('keeps order and reports no change as null', () => {
    const returned = new Set(['GET:a', 'GET:c'])
    expect(pruneKeys(['GET:c', 'GET:b', 'GET:a'], returned)).toEqual(['GET:c', 'GET:a'])
    expect(pruneKeys(['GET:a'], returned)).toBeNull()
    expect(pruneKeys([], returned)).toBeNull()
  })

  it('adds only unseen keys, once, in the routes order', () => {
    expect(
      newKeys(['GET:a'], [r('GET', 'b'), r('GET', 'a'), r('POST', 'b'), r('GET', 'b')]),
    ).toEqual(['GET:b', 'POST:b'])
    expect(newKeys(['GET:a'], [r('GET', 'a')])).toEqual([])
  })
})
