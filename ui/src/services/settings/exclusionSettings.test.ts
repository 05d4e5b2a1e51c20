import { describe, expect, it } from 'vitest'
import { addPattern, removePattern, splitRouteKey } from './exclusionSettings'

describe('addPattern', () => {
  it.each<[string, string[], string, string[] | null, string]>([
    ['prefixes the slash', [], 'admin*', ['/admin*'], ''],
    ['trims blanks', ['/a'], '  /admin*  ', ['/a', '/admin*'], ''],
    ['a present pattern stores nothing but empties the field', ['/admin*'], ' /admin* ', null, ''],
    ['a present pattern without its slash counts as present', ['/admin*'], 'admin*', null, ''],
    ['a blank field does nothing and keeps what it holds', ['/a'], '   ', null, '   '],
    ['a pattern without an asterisk stays exact', [], '/admin', ['/admin'], ''],
  ])('%s', (_, list, buffer, stored, left) => {
    expect(addPattern(list, buffer)).toEqual({ patterns: stored, buffer: left })
  })
})

describe('removePattern', () => {
  it('removes every entry equal to the pattern, and may leave the list empty', () => {
    expect(removePattern(['/a*', '/b', '/a*'], '/a*')).toEqual(['/b'])
    expect(removePattern(['/b'], '/b')).toEqual([])
  })
})

describe('splitRouteKey', () => {
  it.each([
    ['GET:/api/users', 'GET', '/api/users'],
    ['GET:api/time/{at}:{zone}', 'GET', 'api/time/{at}:{zone}'],
    ['POST:', 'POST', ''],
  ])('%s', (key, method, uri) => {
    expect(splitRouteKey(key)).toEqual({ method, uri })
  })
})
