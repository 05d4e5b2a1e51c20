// Which authentication a request carries and the header map it goes out with: the user's
// header rows, the Authorization header of the effective authentication, and the
// session-cookie headers. A header the user typed always wins over a generated one.
import type { AuthSettings, Environment, LoginField } from '../constants'
import type { KeyValueRow } from './requestBuilding'

export type HeaderMap = Map<string, string>

// A non-local environment's own `auth` replaces the project's whole; "Local" always uses the
// project's.
export function effectiveAuth(
  environment: Environment | null | undefined,
  projectAuth: AuthSettings,
): AuthSettings {
  if (
    environment &&
    !environment.is_local &&
    environment.auth &&
    typeof environment.auth === 'object'
  ) {
    return environment.auth
  }
  return projectAuth
}

export function base64Utf8(text: string): string {
  let binary = ''
  for (const byte of new TextEncoder().encode(text)) binary += String.fromCharCode(byte)
  return btoa(binary)
}

// `bearerToken` is the acquired token that may go to this request's origin, if any.
export function authHeader(auth: AuthSettings, bearerToken: string | null): string | null {
  if (auth.type === 'bearer') {
    if (auth.bearer_auto) return bearerToken ? `Bearer ${bearerToken}` : null
    return auth.bearer_token ? `Bearer ${auth.bearer_token}` : null
  }
  if (auth.type === 'basic' && auth.basic_username) {
    return `Basic ${base64Utf8(`${auth.basic_username}:${auth.basic_password ?? ''}`)}`
  }
  return null
}

export function hasHeader(headers: HeaderMap | [string, string][], name: string): boolean {
  const lower = name.toLowerCase()
  for (const [key] of headers) if (key.toLowerCase() === lower) return true
  return false
}

// Removes the header in whatever letter case its rows name it.
export function dropHeader(headers: HeaderMap, name: string): void {
  const lower = name.toLowerCase()
  for (const key of [...headers.keys()]) if (key.toLowerCase() === lower) headers.delete(key)
}

export function sanctumRequestHeaders(
  baseUrl: string,
  xsrfToken: string | null,
): [string, string][] {
  const headers: [string, string][] = [
    ['Accept', 'application/json'],
    ['Referer', baseUrl],
  ]
  if (xsrfToken) headers.push(['X-XSRF-TOKEN', xsrfToken])
  return headers
}

export interface HeldTokens {
  bearerToken: string | null
  xsrfToken: string | null
}

export function buildRequestHeaders(
  rows: readonly KeyValueRow[],
  baseUrl: string,
  auth: AuthSettings,
  tokens: HeldTokens,
): HeaderMap {
  const headers: HeaderMap = new Map()
  for (const row of rows) {
    if (row.enabled && row.key !== '') headers.set(row.key, row.value)
  }
  const authorization = authHeader(auth, tokens.bearerToken)
  if (authorization && !hasHeader(headers, 'authorization'))
    headers.set('Authorization', authorization)
  if (auth.type === 'sanctum') {
    for (const [name, value] of sanctumRequestHeaders(baseUrl, tokens.xsrfToken)) {
      if (!hasHeader(headers, name)) headers.set(name, value)
    }
  }
  return headers
}

// The origin ("scheme://host:port") of a URL, or null when it does not parse. Acquired tokens
// are bound to the origin they were issued by.
export function originOf(url: string): string | null {
  try {
    const origin = new URL(url).origin
    return origin === 'null' ? null : origin
  } catch {
    return null
  }
}

export const DEFAULT_BEARER_ENDPOINT = '/api/login'
export const DEFAULT_TOKEN_PATH = 'data.access_token'
export const DEFAULT_CSRF_ENDPOINT = '/sanctum/csrf-cookie'
export const DEFAULT_LOGIN_ENDPOINT = '/login'
export const DEFAULT_LOGOUT_ENDPOINT = '/logout'

export function defaultLoginFields(): LoginField[] {
  return [
    { key: 'email', value: '', is_secret: false },
    { key: 'password', value: '', is_secret: true },
  ]
}

const orDefault = (value: string | undefined, fallback: string): string =>
  value ? value : fallback

// The login settings of an authentication with the defaults put in where a setting is empty
// or absent; a stored empty field list stays empty.
export function bearerLoginSettings(auth: AuthSettings) {
  return {
    endpoint: orDefault(auth.bearer_auto_endpoint, DEFAULT_BEARER_ENDPOINT),
    tokenPath: orDefault(auth.bearer_auto_token_path, DEFAULT_TOKEN_PATH),
    fields: Array.isArray(auth.bearer_auto_fields) ? auth.bearer_auto_fields : defaultLoginFields(),
  }
}

export function sanctumLoginSettings(auth: AuthSettings) {
  return {
    csrfEndpoint: orDefault(auth.sanctum_csrf_endpoint, DEFAULT_CSRF_ENDPOINT),
    loginEndpoint: orDefault(auth.sanctum_login_endpoint, DEFAULT_LOGIN_ENDPOINT),
    logoutEndpoint: orDefault(auth.sanctum_logout_endpoint, DEFAULT_LOGOUT_ENDPOINT),
    fields: Array.isArray(auth.sanctum_login_fields)
      ? auth.sanctum_login_fields
      : defaultLoginFields(),
  }
}

export function isBearerAuto(auth: AuthSettings): boolean {
  return auth.type === 'bearer' && !!auth.bearer_auto
}

// An endpoint URL: the base with one trailing "/" removed, then the endpoint as written.
export function endpointUrl(baseUrl: string, endpoint: string): string {
  return (baseUrl.endsWith('/') ? baseUrl.slice(0, -1) : baseUrl) + endpoint
}

// The JSON body of a login: one member per row whose key is not blank, as written; later
// rows with the same key win.
export function loginBody(fields: readonly LoginField[]): string {
  const body: Record<string, string> = Object.create(null) as Record<string, string>
  for (const field of fields) {
    if (field.key.trim() !== '') body[field.key] = String(field.value ?? '')
  }
  return JSON.stringify(body)
}

const BASE64URL_PART = /^[A-Za-z0-9_-]*$/

// The bytes of an unpadded base64url text, or null when it is not one.
function base64UrlBytes(text: string): Uint8Array | null {
  if (!BASE64URL_PART.test(text) || text.length % 4 === 1) return null
  const binary = atob(
    text
      .replace(/-/g, '+')
      .replace(/_/g, '/')
      .padEnd(Math.ceil(text.length / 4) * 4, '='),
  )
  return Uint8Array.from(binary, (char) => char.charCodeAt(0))
}

// Whether a token is a JSON Web Token in its compact form: three base64url parts, the first
// two not empty (the signature is empty for an unsecured one), the first a JSON object in
// UTF-8, its header. A bearer token of any other shape is opaque to the client.
export function isJwt(token: string | null | undefined): boolean {
  const parts = (token ?? '').split('.')
  if (parts.length !== 3 || parts[0] === '' || parts[1] === '') return false
  if (!parts.every((part) => base64UrlBytes(part) !== null)) return false
  try {
    const header: unknown = JSON.parse(
      new TextDecoder('utf-8', { fatal: true }).decode(base64UrlBytes(parts[0]) ?? undefined),
    )
    return typeof header === 'object' && header !== null && !Array.isArray(header)
  } catch {
    return false
  }
}
