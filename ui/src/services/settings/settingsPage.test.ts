import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, type Ref } from 'vue'
import { useModifierHeld } from '../../composables/modifierHeld'
import { defaultSettings } from '../constants'
import { applySettingsPatch, mergeSettings, serializeSettings } from './settings'
import { resetPatch, resetToDefaults, tabKeyDown, type ResetSteps } from './settingsPage'

const platform = vi.hoisted(() => ({ mac: false }))
vi.mock('../platform', () => ({
  get isMac() {
    return platform.mac
  },
}))

const mounted: VueWrapper[] = []

beforeEach(() => setActivePinia(createPinia()))

afterEach(() => {
  for (const wrapper of mounted.splice(0)) wrapper.unmount()
})

// The page's tracker of the held modifier, listening on the window as the page does.
function heldModifier(): () => boolean {
  let held: Ref<boolean> | undefined
  const tracker = defineComponent(() => {
    held = useModifierHeld()
    return () => h('div')
  })
  mounted.push(mount(tracker))
  return () => held!.value
}

describe('tab keys', () => {
  // Each case: the keys pressed in turn ("+X" down, "-X" up, "blur"), and the tab selected last.
  it.each<[string, boolean, string[], string | null]>([
    ['Control then 3 selects the third tab', false, ['+Control', '+3'], 'live-request'],
    ['Control then 8 selects About', false, ['+Control', '+8'], 'about'],
    ['9 is not a tab', false, ['+Control', '+9'], null],
    ['0 is not a tab', false, ['+Control', '+0'], null],
    ['a digit without the modifier does nothing', false, ['+3'], null],
    ['the modifier released first', false, ['+Control', '-Control', '+3'], null],
    ['a blur clears the held flag', false, ['+Control', 'blur', '+3'], null],
    [
      'another key released keeps the flag',
      false,
      ['+Control', '+Shift', '-Shift', '+2'],
      'docker',
    ],
    ['Meta is not the modifier off macOS', false, ['+Meta', '+2'], null],
    ['Meta is the modifier on macOS', true, ['+Meta', '+2'], 'docker'],
    ['Control is not the modifier on macOS', true, ['+Control', '+2'], null],
    ['a letter while held selects nothing', false, ['+Control', '+a'], null],
  ])('%s', (_, isMac, keys, expected) => {
    platform.mac = isMac
    const held = heldModifier()
    let selected: string | null = null
    for (const step of keys) {
      if (step === 'blur') window.dispatchEvent(new FocusEvent('blur'))
      else if (step.startsWith('-'))
        window.dispatchEvent(new KeyboardEvent('keyup', { key: step.slice(1) }))
      else {
        window.dispatchEvent(new KeyboardEvent('keydown', { key: step.slice(1) }))
        const tab = tabKeyDown(step.slice(1), held())
        if (tab !== null) selected = tab
      }
    }
    expect(selected).toBe(expected)
  })
})

describe('the reset patch', () => {
  it('turns any document into the default document, docker and live_request dropped', () => {
    const busy = mergeSettings({
      auth: {
        type: 'bearer',
        bearer_token: 't',
        bearer_auto: true,
        bearer_auto_endpoint: '/x',
        sanctum_logout_endpoint: '/o',
      },
      ui: { sidebar_position: 'right', sidebar_width: 400 },
      route_group_mode: 'flat',
      request_timeout: 99,
      enforce_required_fields: true,
      shortcuts: { send_request: 'alt+s', focus_filter: 'mod+k', open_settings: 'mod+o' },
      excluded_routes: ['GET:/a'],
      excluded_patterns: [],
      favorite_routes: ['GET:/b'],
      docker: { enabled: true, container_name: 'app', working_dir: '/app' },
      live_request: {
        environments: [{ name: 'Prod', color: '#ef4444', url: 'https://x.test', is_local: false }],
        active_index: 1,
      },
      preferred_ide: 'cursor',
      accept_invalid_certificates: true,
    })
    const stored = applySettingsPatch(busy, resetPatch())
    const { docker: _docker, live_request: _live, ...rest } = defaultSettings()
    expect(JSON.parse(serializeSettings(stored))).toEqual(rest)
    expect(mergeSettings(stored)).toEqual(defaultSettings())
  })
})

function recorder(overrides: Partial<ResetSteps> = {}) {
  const steps: string[] = []
  const flags: boolean[] = []
  // The page's hold on the tabs' saves, kept as the settings-reset store keeps it.
  let held = false
  const isSettingsResetting = () => held
  const note = (name: string) => {
    steps.push(name)
    flags.push(isSettingsResetting())
  }
  const deps: ResetSteps = {
    saves: {
      begin: () => {
        held = true
      },
      end: () => {
        held = false
      },
    },
    hasActiveProject: () => true,
    confirm: async (question, title) => {
      note(`confirm ${title} ${question}`)
      return true
    },
    updateSettings: async () => note('updateSettings'),
    resetBearerAutoState: () => note('resetBearerAutoState'),
    readSession: () => {
      note('readSession')
      return {
        baseUrl: 'http://shop.test',
        logoutEndpoint: '/logout',
        acceptInvalidCerts: false,
        timeoutMs: 10000,
        cookieOrigins: [],
      }
    },
    endSession: async () => note('endSession'),
    stopMcpServer: async () => note('stopMcpServer'),
    writeMcpConfig: async (config) => note(`writeMcpConfig ${config.port}`),
    showDefaults: async () => note('showDefaults'),
    announce: (message) => note(`announce ${message}`),
    ...overrides,
  }
  return { steps, flags, deps, isSettingsResetting }
}

describe('resetToDefaults', () => {
  it('runs its steps in order, holding the tabs back until the fresh views stand, and keeps the page open', async () => {
    const { steps, flags, deps, isSettingsResetting } = recorder()
    expect(await resetToDefaults(deps)).toBe(true)
    expect(steps).toEqual([
      'confirm Reset to defaults? This will reset all project settings and stop the MCP server.',
      'readSession',
      'updateSettings',
      'resetBearerAutoState',
      'endSession',
      'stopMcpServer',
      'writeMcpConfig 39821',
      'showDefaults',
      'announce Settings reset to defaults',
    ])
    expect(flags).toEqual([false, true, true, true, true, true, true, true, false])
    expect(isSettingsResetting()).toBe(false)
  })

  it('a failed MCP stop or port write still shows the defaults', async () => {
    const { steps, deps } = recorder({
      stopMcpServer: () => Promise.reject(new Error('poisoned lock: another task failed inside')),
      writeMcpConfig: () => Promise.reject(new Error('Failed to write')),
    })
    expect(await resetToDefaults(deps)).toBe(true)
    expect(steps.slice(-2)).toEqual(['showDefaults', 'announce Settings reset to defaults'])
  })

  it('a failed write of the defaults stops there, keeps the page open and lets the tabs save again', async () => {
    const { steps, deps, isSettingsResetting } = recorder({
      updateSettings: () => Promise.reject(new Error('database is locked')),
    })
    await expect(resetToDefaults(deps)).rejects.toThrow('database is locked')
    // The session is left as it was: only the confirmation and the reading of the old settings ran.
    expect(steps).toHaveLength(2)
    expect(isSettingsResetting()).toBe(false)
  })

  it.each([
    ['Cancel', { confirm: async () => false }],
    ['no active project', { hasActiveProject: () => false }],
  ])('%s changes nothing', async (_, overrides) => {
    const { steps, deps, isSettingsResetting } = recorder(overrides)
    expect(await resetToDefaults(deps)).toBe(false)
    expect(steps.filter((step) => !step.startsWith('confirm'))).toEqual([])
    expect(isSettingsResetting()).toBe(false)
  })
})
