// Reading a stored settings document over the defaults, applying a partial change to it, and
// the environment list that the interface shows ("Local" first).
import {
  defaultSettings,
  ENVIRONMENT_COLORS,
  LOCAL_ENVIRONMENT_COLOR,
  LOCAL_ENVIRONMENT_NAME,
  SETTINGS_KEYS,
  type Environment,
  type ProjectSettings,
} from '../constants'
import { logger } from '../logger'

// A JSON object as read from the stored text, before its keys are checked.
export type Json = Record<string, unknown>

// Objects whose stored keys are laid over the default object, one level deep.
const LAYERED_KEYS = ['auth', 'ui', 'shortcuts', 'docker', 'live_request'] as const
// Objects that a change replaces whole instead of key by key.
const REPLACED_KEYS = new Set<string>(['docker', 'live_request'])

export function isPlainObject(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

// Parses a stored settings text; an empty text is "{}". Throws the parser's error.
export function parseSettingsText(text: string | null | undefined): Json {
  if (text === null || text === undefined || text.trim() === '') return {}
  const value: unknown = JSON.parse(text)
  return isPlainObject(value) ? value : {}
}

export function mergeSettings(stored: Json): ProjectSettings {
  const merged = defaultSettings() as unknown as Json
  for (const key of SETTINGS_KEYS) {
    const value = stored[key]
    if ((LAYERED_KEYS as readonly string[]).includes(key)) {
      if (isPlainObject(value)) merged[key] = { ...(merged[key] as Json), ...value }
    } else if (value !== undefined && value !== null) {
      merged[key] = value
    }
  }
  return merged as unknown as ProjectSettings
}

// The merged view of a stored text: every known key, defaults where nothing usable is stored.
export function readSettings(text: string | null | undefined): ProjectSettings {
  let stored: Json
  try {
    stored = parseSettingsText(text)
  } catch (error) {
    const reason = error instanceof Error ? error.message : String(error)
    logger.warn('project', `Failed to parse project settings JSON, using defaults: ${reason}`)
    stored = {}
  }
  return mergeSettings(stored)
}

// A partial document: nested objects may be partial, and a key present with the value
// undefined removes that key.
export type SettingsPatch = {
  [K in keyof ProjectSettings]?: ProjectSettings[K] extends object
    ? ProjectSettings[K] extends unknown[]
      ? ProjectSettings[K] | null
      : { [P in keyof ProjectSettings[K]]?: ProjectSettings[K][P] | undefined } | null
    : ProjectSettings[K] | null
}

// The write rule: the patch applied over the merged view. Answers the document to store,
// which may lack `docker` or `live_request` (then they read back as their defaults).
export function applySettingsPatch(current: ProjectSettings, patch: SettingsPatch): Json {
  const source = current as unknown as Json
  const changes = patch as Json
  const next: Json = {}
  for (const key of SETTINGS_KEYS) {
    const named = Object.prototype.hasOwnProperty.call(changes, key)
    const value = changes[key]
    if (REPLACED_KEYS.has(key)) {
      if (!named) next[key] = source[key]
      else if (value !== undefined && value !== null) next[key] = value
    } else if ((LAYERED_KEYS as readonly string[]).includes(key)) {
      next[key] = isPlainObject(value) ? layer(source[key] as Json, value) : source[key]
    } else {
      next[key] = value !== undefined && value !== null ? value : source[key]
    }
  }
  return next
}

function layer(base: Json, changes: Json): Json {
  const result: Json = { ...base }
  for (const [key, value] of Object.entries(changes)) {
    if (value === undefined) delete result[key]
    else result[key] = value
  }
  return result
}

// Compact text with the top-level keys in their stored order.
export function serializeSettings(document: Json): string {
  const ordered: Json = {}
  for (const key of SETTINGS_KEYS) {
    if (document[key] !== undefined) ordered[key] = document[key]
  }
  return JSON.stringify(ordered)
}

export function localEnvironment(baseUrl: string | null | undefined): Environment {
  return {
    name: LOCAL_ENVIRONMENT_NAME,
    color: LOCAL_ENVIRONMENT_COLOR,
    url: baseUrl ?? '',
    is_local: true,
  }
}

// "Local" followed by the stored environments; `active_index` counts in this list.
export function environmentList(
  settings: ProjectSettings,
  baseUrl: string | null | undefined,
): Environment[] {
  const stored = Array.isArray(settings.live_request.environments)
    ? settings.live_request.environments
    : []
  return [localEnvironment(baseUrl), ...stored]
}

export function activeEnvironment(
  settings: ProjectSettings,
  baseUrl: string | null | undefined,
): Environment {
  const list = environmentList(settings, baseUrl)
  const index = settings.live_request.active_index
  return Number.isInteger(index) && index >= 0 && index < list.length ? list[index] : list[0]
}

// The colour a new environment takes when `existing` environments come before it.
export function environmentColor(existing: number): string {
  return ENVIRONMENT_COLORS[existing % ENVIRONMENT_COLORS.length]
}
