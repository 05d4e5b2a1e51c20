import { describe, expect, it } from 'vitest'
import type { AuthType } from '../constants'
import { shownAuthFields, shownAuthLogin } from './authFormLayout'
import { AUTH_FORM_LAYOUT } from './generalSettings'

describe('what an authentication form shows', () => {
  it.each<[AuthType, boolean, string[], string | null]>([
    ['none', false, [], null],
    ['none', true, [], null],
    ['bearer', false, ['bearerToken'], null],
    ['bearer', true, ['bearerEndpoint', 'tokenPath'], 'bearer'],
    ['basic', false, ['basicUsername', 'basicPassword'], null],
    ['basic', true, ['basicUsername', 'basicPassword'], null],
    [
      'sanctum',
      false,
      ['csrfEndpoint', 'sanctumLoginEndpoint', 'sanctumLogoutEndpoint'],
      'sanctum',
    ],
    ['sanctum', true, ['csrfEndpoint', 'sanctumLoginEndpoint', 'sanctumLogoutEndpoint'], 'sanctum'],
  ])('%s (automatic bearer %s): fields %j, login %s', (type, automatic, keys, login) => {
    expect(shownAuthFields(AUTH_FORM_LAYOUT, type, automatic).map((field) => field.key)).toEqual(
      keys,
    )
    expect(shownAuthLogin(type, automatic)).toBe(login)
  })
})
