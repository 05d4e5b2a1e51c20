import { beforeEach, describe, expect, it, vi } from 'vitest'
import { logged, resetHost } from '../../../tests/fakeHost'
import { defaultSettings, type ProjectSettings } from '../constants'
import {
  activeEnvironment,
  applySettingsPatch,
  environmentColor,
  environmentList,
  readSettings,
  serializeSettings,
  type SettingsPatch,
} from './settings'

vi.mock('../../host/bridge', async () => (await import('../../../tests/fakeHost')).bridgeModule)

beforeEach(() => resetHost())

const defaults = defaultSettings()

describe('read rule', () => {
  it.each<{ label: string; stored: string; expected: Partial<ProjectSettings> }>([
    { label: 'empty text', stored: '', expected: {} },
    { label: 'empty document', stored: '{}', expected: {} },
    {
      label: 'auth laid over the default',
      stored: '{"auth":{"type":"bearer"}}',
      expected: { auth: { type: 'bearer' } },
    },
    {
      label: 'auth without a type keeps type none',
      stored: '{"auth":{"basic_username":"u"}}',
      expected: { auth: { type: 'none', basic_username: 'u' } },
    },
    {
      label: 'partial docker',
      stored: '{"docker":{"enabled":true}}',
      expected: { docker: { enabled: true, container_name: '', working_dir: '/var/www/html' } },
    },
    {
      label: 'partial shortcuts and ui',
      stored: '{"shortcuts":{"focus_filter":"alt+k"},"ui":{"sidebar_position":"right"}}',
      expected: {
        shortcuts: { send_request: 'mod+enter', focus_filter: 'alt+k', open_settings: 'mod+comma' },
        ui: { sidebar_position: 'right', sidebar_width: 288 },
      },
    },
    {
      label: 'null values read as the defaults',
      stored: '{"auth":null,"request_timeout":null,"excluded_patterns":null,"docker":null}',
      expected: {},
    },
    {
      label: 'an empty list and false are stored values',
      stored: '{"excluded_patterns":[],"accept_invalid_certificates":false,"request_timeout":0}',
      expected: { excluded_patterns: [], request_timeout: 0 },
    },
    {
      label: 'scalars and lists taken as stored',
      stored:
        '{"route_group_mode":"flat","favorite_routes":["GET:a"],"preferred_ide":"cursor","enforce_required_fields":true}',
      expected: {
        route_group_mode: 'flat',
        favorite_routes: ['GET:a'],
        preferred_ide: 'cursor',
        enforce_required_fields: true,
      },
    },
    { label: 'unknown keys dropped', stored: '{"legacy":1}', expected: {} },
    { label: 'a JSON value that is not an object', stored: '[1,2]', expected: {} },
  ])('$label', ({ stored, expected }) => {
    expect(readSettings(stored)).toEqual({ ...defaults, ...expected })
  })

  it('invalid JSON reads as the defaults with one warning', () => {
    expect(readSettings('{nope')).toEqual(defaults)
    const warnings = logged('project', 'WARN')
    expect(warnings).toHaveLength(1)
    expect(warnings[0]).toMatch(/^Failed to parse project settings JSON, using defaults: \S/)
  })

  it('each read is a fresh value that cannot change the defaults', () => {
    const first = readSettings('{}')
    first.excluded_patterns.push('/mine*')
    first.docker.enabled = true
    expect(readSettings('{}')).toEqual(defaults)
  })
})

describe('write rule', () => {
  const current = readSettings(
    JSON.stringify({
      auth: { type: 'bearer', bearer_token: 't', bearer_auto: false },
      docker: { enabled: true, container_name: 'app', working_dir: '/app' },
      live_request: {
        environments: [{ name: 'Prod', color: '#ef4444', url: 'https://p', is_local: false }],
        active_index: 1,
      },
      excluded_routes: ['GET:a'],
    }),
  )

  it.each<{ label: string; patch: SettingsPatch; check: (s: ProjectSettings) => void }>([
    {
      label: 'auth keys laid over the current object',
      patch: { auth: { basic_username: 'u' } },
      check: (s) =>
        expect(s.auth).toEqual({
          type: 'bearer',
          bearer_token: 't',
          bearer_auto: false,
          basic_username: 'u',
        }),
    },
    {
      label: 'a nested key named without a value is removed',
      patch: { auth: { bearer_token: undefined } },
      check: (s) => expect(s.auth).toEqual({ type: 'bearer', bearer_auto: false }),
    },
    {
      label: 'null scalars and lists keep the current value',
      patch: { excluded_routes: null, request_timeout: null },
      check: (s) => {
        expect(s.excluded_routes).toEqual(['GET:a'])
        expect(s.request_timeout).toBe(10)
      },
    },
    {
      label: 'an empty list replaces the current list',
      patch: { excluded_routes: [] },
      check: (s) => expect(s.excluded_routes).toEqual([]),
    },
    {
      label: 'docker is replaced whole',
      patch: { docker: { enabled: false } as never },
      check: (s) => expect(s.docker).toEqual({ enabled: false }),
    },
    {
      label: 'live_request named without a value reads back as the default',
      patch: { live_request: undefined },
      check: (s) =>
        expect(readSettings(serializeSettings(s as never)).live_request).toEqual({
          environments: [],
          active_index: 0,
        }),
    },
    {
      label: 'keys the patch does not name stay',
      patch: { preferred_ide: 'phpstorm' },
      check: (s) => {
        expect(s.docker).toEqual({ enabled: true, container_name: 'app', working_dir: '/app' })
        expect(s.live_request.active_index).toBe(1)
        expect(s.preferred_ide).toBe('phpstorm')
      },
    },
  ])('$label', ({ patch, check }) => {
    check(applySettingsPatch(current, patch) as unknown as ProjectSettings)
  })

  it('stores every key, compactly, in the fixed order; a removed object is left out', () => {
    const text = serializeSettings(
      applySettingsPatch(readSettings('{"preferred_ide":"cursor","auth":{"type":"basic"}}'), {
        docker: undefined,
      }),
    )
    expect(Object.keys(JSON.parse(text))).toEqual([
      'auth',
      'ui',
      'route_group_mode',
      'request_timeout',
      'enforce_required_fields',
      'shortcuts',
      'excluded_routes',
      'excluded_patterns',
      'favorite_routes',
      'live_request',
      'preferred_ide',
      'accept_invalid_certificates',
    ])
    expect(text).not.toMatch(/\s/)
    expect(
      text.startsWith(
        '{"auth":{"type":"basic"},"ui":{"sidebar_position":"left","sidebar_width":288},"route_group_mode":"prefix"',
      ),
    ).toBe(true)
  })

  it('reset to defaults removes every auth key but the type', () => {
    const reset = applySettingsPatch(current, {
      ...defaultSettings(),
      auth: { type: 'none', bearer_token: undefined, bearer_auto: undefined },
      docker: undefined,
      live_request: undefined,
    })
    expect(readSettings(serializeSettings(reset))).toEqual(defaults)
  })
})

describe('environments', () => {
  const settings = readSettings(
    JSON.stringify({
      live_request: {
        environments: [
          { name: 'Staging', color: '#ef4444', url: 'https://s', is_local: false },
          { name: 'Prod', color: '#f97316', url: 'https://p', is_local: false },
        ],
        active_index: 3,
      },
    }),
  )

  it('"Local" comes first with the project URL, and an index outside the list means "Local"', () => {
    expect(environmentList(settings, 'http://app.test').map((e) => e.name)).toEqual([
      'Local',
      'Staging',
      'Prod',
    ])
    expect(activeEnvironment(settings, 'http://app.test')).toEqual({
      name: 'Local',
      color: '#10b981',
      url: 'http://app.test',
      is_local: true,
    })
    expect(
      activeEnvironment(
        { ...settings, live_request: { ...settings.live_request, active_index: 2 } },
        null,
      ).name,
    ).toBe('Prod')
    expect(activeEnvironment(defaults, null).url).toBe('')
  })

  it.each([
    [0, '#ef4444'],
    [6, '#3b82f6'],
    [11, '#f43f5e'],
    [12, '#ef4444'],
    [13, '#f97316'],
  ])('the environment after %i others takes %s', (existing, color) => {
    expect(environmentColor(existing)).toBe(color)
  })
})
