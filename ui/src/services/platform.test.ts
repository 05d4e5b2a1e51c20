// The macOS decision is taken once, from what the host placed on the page before the scripts.
import { afterEach, describe, expect, it, vi } from 'vitest'

afterEach(() => {
  delete window.__corvaneHost
  vi.resetModules()
})

describe('platform', () => {
  it.each([
    [{ platform: 'macos' }, 'macos', true],
    [{ platform: 'linux' }, 'linux', false],
    [{ platform: 'windows' }, 'windows', false],
    [undefined, 'unknown', false],
  ])('host %o reads as %s (macOS: %s)', async (host, name, mac) => {
    if (host) window.__corvaneHost = host
    vi.resetModules()
    const platform = await import('./platform')
    expect(platform.platformName).toBe(name)
    expect(platform.isMac).toBe(mac)
  })
})
