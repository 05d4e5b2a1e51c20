import { describe, expect, it } from 'vitest'
import { hasOpenableController, middlewareList, shortController } from './routeDisplay'

describe('shortController', () => {
  it.each<[string | null, string, boolean]>([
    ['App\\Http\\Controllers\\Api\\UserController@show', 'Api\\UserController@show', true],
    ['App\\Http\\Controllers\\HomeController', 'HomeController', true],
    ['Modules\\App\\Http\\Controllers\\X@y', 'Modules\\App\\Http\\Controllers\\X@y', true],
    ['App\\Http\\Controllers\\App\\Http\\Controllers\\X', 'App\\Http\\Controllers\\X', true],
    ['Closure', 'N/A', false],
    ['closure', 'closure', true],
    ['', 'N/A', false],
    [null, 'N/A', false],
  ])('%s shows as %s (openable: %s)', (controller, short, openable) => {
    expect(shortController(controller)).toBe(short)
    expect(hasOpenableController(controller)).toBe(openable)
  })
})

describe('middlewareList', () => {
  it.each<[string | null, string[]]>([
    ['["web","auth:sanctum"]', ['web', 'auth:sanctum']],
    ['[]', []],
    ['not json', []],
    ['{"a":1}', []],
    ['', []],
    [null, []],
  ])('%j lists %j', (text, list) => {
    expect(middlewareList(text)).toEqual(list)
  })
})
