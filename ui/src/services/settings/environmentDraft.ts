// The environments tab's edit buffer: the stored environments as editable rows, the errors
// shown beside their fields, and which one is active. Rows carry an id of their own so that
// what belongs to an entry (its errors, its open panel, a secret shown in clear, being the
// active one) stays with it when an entry before it goes.
import { DEFAULT_BEARER_ENDPOINT, DEFAULT_TOKEN_PATH, defaultLoginFields } from '../request/auth'
import type {
  AuthSettings,
  AuthType,
  Environment,
  LiveRequestSettings,
  LoginField,
} from '../constants'
import { environmentColor } from './settings'

export const NAME_MAX_LENGTH = 10
export const MAX_LOGIN_FIELDS = 5

export const NAME_REQUIRED = 'Name is required'
export const URL_REQUIRED = 'URL is required'
export const URL_INVALID = 'Invalid URL'
export const URL_NOT_HTTP = 'URL must start with http:// or https://'
export const URL_HAS_CREDENTIALS =
  'Remove the user name and password from the URL and use Basic authentication instead.'

export interface EnvironmentRow {
  id: number
  env: Environment
}

export interface EnvironmentDraft {
  rows: EnvironmentRow[]
  nameErrors: Record<number, string>
  urlErrors: Record<number, string>
  // The row that requests go to, or null for "Local".
  activeId: number | null
}

let lastId = 0

function copyFields(fields: LoginField[] | undefined): LoginField[] | undefined {
  return Array.isArray(fields) ? fields.map((field) => ({ ...field })) : fields
}

export function copyEnvironment(env: Environment): Environment {
  const copy: Environment = { ...env }
  if (env.auth && typeof env.auth === 'object') {
    const auth: AuthSettings = { ...env.auth }
    if (auth.sanctum_login_fields !== undefined)
      auth.sanctum_login_fields = copyFields(auth.sanctum_login_fields)
    if (auth.bearer_auto_fields !== undefined)
      auth.bearer_auto_fields = copyFields(auth.bearer_auto_fields)
    copy.auth = auth
  }
  return copy
}

export function cutName(text: string): string {
  return text.slice(0, NAME_MAX_LENGTH)
}

export function nameError(name: string): string | null {
  return name.trim() === '' ? NAME_REQUIRED : null
}

// Requests are sent over HTTP only, so anything else would fail every send: "localhost:8000"
// parses as a URL whose scheme is "localhost:". A user name or password in the URL would be
// stored in the settings document as it stands, while the Basic authentication fields keep the
// password in the credential store.
export function urlError(url: string): string | null {
  if (url.trim() === '') return URL_REQUIRED
  let parsed: URL
  try {
    parsed = new URL(url)
  } catch {
    return URL_INVALID
  }
  if ((parsed.protocol !== 'http:' && parsed.protocol !== 'https:') || parsed.hostname === '')
    return URL_NOT_HTTP
  if (parsed.username !== '' || parsed.password !== '') return URL_HAS_CREDENTIALS
  return null
}

function record(errors: Record<number, string>, id: number, text: string | null): void {
  if (text === null) delete errors[id]
  else errors[id] = text
}

export function checkName(draft: EnvironmentDraft, row: EnvironmentRow): void {
  record(draft.nameErrors, row.id, nameError(row.env.name))
}

export function checkUrl(draft: EnvironmentDraft, row: EnvironmentRow): void {
  record(draft.urlErrors, row.id, urlError(row.env.url))
}

// A stored entry that breaks the rules blocks every save until it is fixed, so it shows why
// from the start instead of silently keeping edits from being stored.
export function createDraft(
  stored: readonly Environment[] | undefined,
  activeIndex: number | undefined,
): EnvironmentDraft {
  const list = Array.isArray(stored) ? stored : []
  const draft: EnvironmentDraft = {
    rows: list.map((env) => ({ id: ++lastId, env: copyEnvironment(env) })),
    nameErrors: {},
    urlErrors: {},
    activeId: null,
  }
  const index = activeIndex ?? 0
  if (Number.isInteger(index) && index >= 1 && index <= draft.rows.length)
    draft.activeId = draft.rows[index - 1].id
  for (const row of draft.rows) {
    if (typeof row.env.name !== 'string') row.env.name = ''
    if (typeof row.env.url !== 'string') row.env.url = ''
    checkName(draft, row)
    checkUrl(draft, row)
  }
  return draft
}

export function addEnvironment(draft: EnvironmentDraft): EnvironmentRow {
  const row: EnvironmentRow = {
    id: ++lastId,
    env: { name: '', color: environmentColor(draft.rows.length), url: '', is_local: false },
  }
  draft.rows.push(row)
  draft.nameErrors[row.id] = NAME_REQUIRED
  draft.urlErrors[row.id] = URL_REQUIRED
  return row
}

// The active environment stays active wherever it moves; when it is the one removed, requests
// go to "Local" rather than to whichever environment takes its place.
export function removeEnvironment(draft: EnvironmentDraft, id: number): void {
  draft.rows = draft.rows.filter((row) => row.id !== id)
  delete draft.nameErrors[id]
  delete draft.urlErrors[id]
  if (draft.activeId === id) draft.activeId = null
}

export function hasInvalidEnvironment(draft: EnvironmentDraft): boolean {
  return (
    Object.keys(draft.nameErrors).length > 0 ||
    Object.keys(draft.urlErrors).length > 0 ||
    draft.rows.some((row) => nameError(row.env.name) !== null || urlError(row.env.url) !== null)
  )
}

export function activeIndexOf(draft: EnvironmentDraft): number {
  const at = draft.rows.findIndex((row) => row.id === draft.activeId)
  return at < 0 ? 0 : at + 1
}

// What a save stores, or null while any entry is invalid.
export function liveRequestToSave(draft: EnvironmentDraft): LiveRequestSettings | null {
  if (hasInvalidEnvironment(draft)) return null
  return {
    environments: draft.rows.map((row) => copyEnvironment(row.env)),
    active_index: activeIndexOf(draft),
  }
}

// Choosing an authentication type keeps the other keys, so switching back finds them again.
export function chooseAuthType(auth: AuthSettings, type: AuthType): void {
  auth.type = type
  if (type === 'sanctum' && !(auth.sanctum_login_fields && auth.sanctum_login_fields.length > 0)) {
    auth.sanctum_login_fields = defaultLoginFields()
  }
}

export function chooseBearerMode(auth: AuthSettings, automatic: boolean): void {
  auth.bearer_auto = automatic
  if (!automatic) return
  if (!(auth.bearer_auto_fields && auth.bearer_auto_fields.length > 0))
    auth.bearer_auto_fields = defaultLoginFields()
  if (!auth.bearer_auto_endpoint) auth.bearer_auto_endpoint = DEFAULT_BEARER_ENDPOINT
  if (!auth.bearer_auto_token_path) auth.bearer_auto_token_path = DEFAULT_TOKEN_PATH
}

// Appends an empty row while there are fewer than the most allowed; answers whether it did.
export function addLoginField(fields: LoginField[]): boolean {
  if (fields.length >= MAX_LOGIN_FIELDS) return false
  fields.push({ key: '', value: '', is_secret: false })
  return true
}
