// The project settings document: its types, its defaults and the environment palette.
import type { DockerConfig } from '../host/commands'

export type AuthType = 'none' | 'bearer' | 'basic' | 'sanctum'

// The logins the tool runs itself: the automatic bearer login and the session-cookie login.
export type LoginKind = 'bearer' | 'sanctum'

export interface LoginField {
  key: string
  value: string
  is_secret: boolean
}

export interface AuthSettings {
  type: AuthType
  bearer_token?: string
  bearer_auto?: boolean
  bearer_auto_endpoint?: string
  bearer_auto_fields?: LoginField[]
  bearer_auto_token_path?: string
  basic_username?: string
  basic_password?: string
  sanctum_csrf_endpoint?: string
  sanctum_login_endpoint?: string
  sanctum_logout_endpoint?: string
  sanctum_login_fields?: LoginField[]
}

export interface Environment {
  name: string
  color: string
  url: string
  is_local: boolean
  require_confirmation?: boolean
  auth?: AuthSettings
}

// The Docker settings are the record the native commands take.
export type { DockerConfig }

export interface LiveRequestSettings {
  environments: Environment[]
  active_index: number
}

export interface UiSettings {
  sidebar_position: 'left' | 'right'
  sidebar_width: number
}

export interface ShortcutSettings {
  send_request: string
  focus_filter: string
  open_settings: string
}

export const DEFAULT_SHORTCUTS: Readonly<ShortcutSettings> = {
  send_request: 'mod+enter',
  focus_filter: 'mod+f',
  open_settings: 'mod+comma',
}

export type RouteGroupMode = 'prefix' | 'method' | 'flat'
export type PreferredIde = 'vscode' | 'phpstorm' | 'cursor' | 'sublime'

export interface ProjectSettings {
  auth: AuthSettings
  ui: UiSettings
  route_group_mode: RouteGroupMode
  request_timeout: number
  enforce_required_fields: boolean
  shortcuts: ShortcutSettings
  excluded_routes: string[]
  excluded_patterns: string[]
  favorite_routes: string[]
  docker: DockerConfig
  live_request: LiveRequestSettings
  preferred_ide: PreferredIde
  accept_invalid_certificates: boolean
}

// A fresh copy each time, so no reader can change the defaults through what it was given.
export function defaultSettings(): ProjectSettings {
  return {
    auth: { type: 'none' },
    ui: { sidebar_position: 'left', sidebar_width: 288 },
    route_group_mode: 'prefix',
    request_timeout: 10,
    enforce_required_fields: false,
    shortcuts: { ...DEFAULT_SHORTCUTS },
    excluded_routes: [],
    excluded_patterns: [
      '/storage*',
      '/horizon*',
      '/telescope*',
      '/pulse*',
      '/livewire*',
      '/_boost*',
      '/_ignition*',
      '/_debugbar*',
    ],
    favorite_routes: [],
    docker: { enabled: false, container_name: '', working_dir: '/var/www/html' },
    live_request: { environments: [], active_index: 0 },
    preferred_ide: 'vscode',
    accept_invalid_certificates: false,
  }
}

// The order in which a write stores the top-level keys.
export const SETTINGS_KEYS: readonly (keyof ProjectSettings)[] = [
  'auth',
  'ui',
  'route_group_mode',
  'request_timeout',
  'enforce_required_fields',
  'shortcuts',
  'excluded_routes',
  'excluded_patterns',
  'favorite_routes',
  'docker',
  'live_request',
  'preferred_ide',
  'accept_invalid_certificates',
]

export const ENVIRONMENT_COLORS: readonly string[] = [
  '#ef4444',
  '#f97316',
  '#f59e0b',
  '#84cc16',
  '#10b981',
  '#06b6d4',
  '#3b82f6',
  '#6366f1',
  '#8b5cf6',
  '#d946ef',
  '#ec4899',
  '#f43f5e',
]

export const LOCAL_ENVIRONMENT_NAME = 'Local'
export const LOCAL_ENVIRONMENT_COLOR = '#10b981'
