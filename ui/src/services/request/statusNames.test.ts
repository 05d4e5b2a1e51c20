import { describe, expect, it } from 'vitest'
import { statusName } from './statusNames'

describe('status names', () => {
  it.each<[number, string, string]>([
    // What PHP's built-in server sends for codes it does not know.
    [419, 'unknown status', 'Page Expired'],
    [429, 'unknown status', 'Too Many Requests'],
    [423, 'unknown status', 'Locked'],
    [422, 'Unprocessable Entity', 'Unprocessable Content'],
    [413, '', 'Content Too Large'],
    [503, 'Service Unavailable', 'Service Unavailable'],
    // HTTP/2 carries no phrase at all.
    [200, '', 'OK'],
    [418, '', "I'm a teapot"],
    // A code outside the registry keeps what the server said of it.
    [299, 'Custom', 'Custom'],
    [306, '', ''],
    [599, 'Network Connect Timeout', 'Network Connect Timeout'],
  ])('%i sent as %j is named %j', (status, phrase, name) => {
    expect(statusName(status, phrase)).toBe(name)
  })
})
