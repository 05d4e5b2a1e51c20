// The two logins the interface runs against the user's application, each with one state for
// the whole page: the session-cookie login (a CSRF-cookie GET, then a JSON POST of the login
// fields; the host keeps the session cookie) and the automatic bearer login (a JSON POST whose
// answer holds the token). What a login acquires is bound to the origin it came from and is
// handed out only for requests to that same origin.
import { ref } from 'vue'
import { clearCookies, send, type HeaderList, type HttpResponse } from '../host/http'
import { endpointUrl, loginBody, originOf, sanctumLoginSettings } from './auth'
import type { LoginField } from './constants'
import { DEFAULT_TIMEOUT_SECONDS } from './generalSettings'
import { errorMessage, logger } from './logger'
import { redactText, redactUrl } from './redaction'
import { environmentList, parseSettingsText, readSettings } from './settings'

export type LoginStatus = 'idle' | 'authenticating' | 'authenticated' | 'error'

export const CONNECTION_REFUSED = 'Connection refused — is the server running?'

// Session-cookie login state; the XSRF token is kept with the origin that set it.
export const sanctumStatus = ref<LoginStatus>('idle')
export const sanctumError = ref<string | null>(null)
export const xsrfToken = ref<string | null>(null)
const xsrfOrigin = ref<string | null>(null)

// Automatic bearer login state; the token is kept with the origin that issued it.
export const bearerAutoStatus = ref<LoginStatus>('idle')
export const bearerAutoError = ref<string | null>(null)
export const bearerAutoToken = ref<string | null>(null)
const bearerOrigin = ref<string | null>(null)

function boundTo(token: string | null, origin: string | null, url: string): string | null {
  return token !== null && origin !== null && origin === originOf(url) ? token : null
}

export function xsrfTokenFor(url: string): string | null {
  return boundTo(xsrfToken.value, xsrfOrigin.value, url)
}

export function bearerTokenFor(url: string): string | null {
  return boundTo(bearerAutoToken.value, bearerOrigin.value, url)
}

export function resetSanctumState(): void {
  sanctumStatus.value = 'idle'
  sanctumError.value = null
  xsrfToken.value = null
  xsrfOrigin.value = null
}

export function resetBearerAutoState(): void {
  bearerAutoToken.value = null
  bearerOrigin.value = null
  bearerAutoStatus.value = 'idle'
  bearerAutoError.value = null
}

function failureCause(failure: unknown): string {
  if (failure instanceof Error && failure.cause !== undefined) return ` | cause=${errorMessage(failure.cause)}`
  return ''
}

function loginFailureText(failure: unknown): string {
  const text = errorMessage(failure)
  return text.includes('Connection refused') ? CONNECTION_REFUSED : text
}

function call(
  method: string,
  url: string,
  headers: HeaderList,
  body: string | null,
  acceptInvalidCerts: boolean,
  signal?: AbortSignal,
  timeoutMs?: number,
): Promise<HttpResponse> {
  return send(
    { method, url, headers, body: body === null ? null : { kind: 'text', text: body }, acceptInvalidCerts, timeoutMs },
    signal,
  )
}

// The `message` of a JSON object body, when it is a non-empty text.
function bodyMessage(text: string): string | null {
  try {
    const value: unknown = JSON.parse(text)
    if (typeof value === 'object' && value !== null && !Array.isArray(value)) {
      const message = (value as Record<string, unknown>).message
      if (typeof message === 'string' && message !== '') return message
    }
  } catch {
    // not JSON: the caller words the failure by the status
  }
  return null
}

// The XSRF token of a response's Set-Cookie values: the first that holds "XSRF-TOKEN=" and a
// value, percent-decoded. A broken escape throws the decoder's error.
export function extractXsrfToken(setCookies: readonly string[]): string | null {
  for (const cookie of setCookies) {
    const match = /XSRF-TOKEN=([^;]+)/.exec(cookie)
    if (match) return decodeURIComponent(match[1])
  }
  return null
}

export interface SanctumLoginOptions {
  baseUrl: string
  csrfEndpoint: string
  loginEndpoint: string
  loginFields: readonly LoginField[]
  acceptInvalidCerts: boolean
  // The send that runs the login; its Cancel and timer end the login too.
  signal?: AbortSignal
}

export async function sanctumLogin(options: SanctumLoginOptions): Promise<boolean> {
  const { baseUrl, csrfEndpoint, loginEndpoint, acceptInvalidCerts, signal } = options
  sanctumStatus.value = 'authenticating'
  sanctumError.value = null
  const origin = originOf(baseUrl)
  const fail = (text: string): false => {
    sanctumError.value = text
    sanctumStatus.value = 'error'
    return false
  }
  const takeToken = (response: HttpResponse) => {
    const token = extractXsrfToken(response.setCookies)
    if (token !== null) {
      xsrfToken.value = token
      xsrfOrigin.value = origin
    }
  }
  const withToken = (headers: HeaderList): HeaderList => {
    const token = xsrfTokenFor(baseUrl)
    return token ? [...headers, ['X-XSRF-TOKEN', token]] : headers
  }
  try {
    const csrf = await call(
      'GET',
      endpointUrl(baseUrl, csrfEndpoint),
      [
        ['Accept', 'application/json'],
        ['Referer', baseUrl],
      ],
      null,
      acceptInvalidCerts,
      signal,
    )
    await csrf.release()
    if (csrf.status === 404) {
      logger.error('request', `Sanctum CSRF endpoint not found: ${redactText(csrfEndpoint)}`)
      return fail(`CSRF endpoint not found at ${csrfEndpoint}. Is Sanctum installed?`)
    }
    takeToken(csrf)
    const login = await call(
      'POST',
      endpointUrl(baseUrl, loginEndpoint),
      withToken([
        ['Content-Type', 'application/json'],
        ['Accept', 'application/json'],
        ['Referer', baseUrl],
      ]),
      loginBody(options.loginFields),
      acceptInvalidCerts,
      signal,
    )
    try {
      takeToken(login)
    } catch (failure) {
      await login.release()
      throw failure
    }
    if (login.status === 200 || login.status === 204) {
      await login.release()
      sanctumStatus.value = 'authenticated'
      return true
    }
    if (login.status === 404) {
      await login.release()
      logger.error('request', `Sanctum login endpoint not found: ${redactText(loginEndpoint)}`)
      return fail(`Login endpoint not found at ${loginEndpoint}. Check your Sanctum configuration.`)
    }
    const message = bodyMessage(await login.text(signal)) ?? `Login failed (${login.status})`
    logger.warn('request', `Sanctum login failed (${login.status}): ${redactText(message)}`)
    return fail(message)
  } catch (failure) {
    const text = loginFailureText(failure)
    logger.error('request', `Sanctum authentication error: ${redactText(text)}${redactText(failureCause(failure))}`, redactText(errorMessage(failure)))
    return fail(text)
  }
}

// `timeoutMs` bounds the logout for a caller that waits for it.
export async function sanctumLogout(
  baseUrl: string,
  logoutEndpoint: string,
  acceptInvalidCerts: boolean,
  timeoutMs?: number,
): Promise<void> {
  if (sanctumStatus.value !== 'authenticated') {
    resetSanctumState()
    return
  }
  const headers: HeaderList = [
    ['Accept', 'application/json'],
    ['Referer', baseUrl],
  ]
  const token = xsrfTokenFor(baseUrl)
  if (token) headers.push(['X-XSRF-TOKEN', token])
  try {
    const answer = await call('POST', endpointUrl(baseUrl, logoutEndpoint), headers, null, acceptInvalidCerts, undefined, timeoutMs)
    await answer.release()
  } catch (failure) {
    logger.warn('request', 'Sanctum logout failed (best-effort)', redactText(errorMessage(failure)))
  }
  resetSanctumState()
}

// The value at a dotted path of a parsed JSON answer, as text; null where nothing usable is.
export function valueAtPath(value: unknown, path: string): string | null {
  if (path === '') return null
  let current: unknown = value
  for (const segment of path.split('.')) {
    if (current === null || current === undefined || typeof current !== 'object') return null
    current = Array.isArray(current)
      ? /^[0-9]+$/.test(segment)
        ? current[Number(segment)]
        : undefined
      : Object.prototype.hasOwnProperty.call(current, segment)
        ? (current as Record<string, unknown>)[segment]
        : undefined
  }
  if (current === null || current === undefined) return null
  if (typeof current === 'string') return current
  if (typeof current === 'number' || typeof current === 'boolean') return String(current)
  // An object or list at the path is sent in its JSON form.
  return JSON.stringify(current)
}

export interface BearerLoginOptions {
  baseUrl: string
  endpoint: string
  fields: readonly LoginField[]
  tokenPath: string
  acceptInvalidCerts: boolean
  signal?: AbortSignal
}

export async function bearerAutoLogin(options: BearerLoginOptions): Promise<boolean> {
  const { baseUrl, endpoint, tokenPath, acceptInvalidCerts, signal } = options
  bearerAutoStatus.value = 'authenticating'
  bearerAutoError.value = null
  const fail = (text: string): false => {
    bearerAutoError.value = text
    bearerAutoStatus.value = 'error'
    return false
  }
  try {
    const url = endpointUrl(baseUrl, endpoint)
    logger.info('request', `Bearer auto-auth: POST ${redactUrl(url)}`)
    const answer = await call(
      'POST',
      url,
      [
        ['Content-Type', 'application/json'],
        ['Accept', 'application/json'],
      ],
      loginBody(options.fields),
      acceptInvalidCerts,
      signal,
    )
    if (answer.status === 404) {
      await answer.release()
      logger.error('request', `Bearer auto-auth endpoint not found: ${redactText(endpoint)}`)
      return fail(`Login endpoint not found at ${endpoint}.`)
    }
    const text = await answer.text(signal)
    if (answer.status !== 200 && answer.status !== 201) {
      const message = bodyMessage(text) ?? `Login failed (${answer.status})`
      logger.warn('request', `Bearer auto-auth failed (${answer.status}): ${redactText(message)}`)
      return fail(message)
    }
    let parsed: unknown
    try {
      parsed = JSON.parse(text)
    } catch {
      logger.error('request', 'Bearer auto-auth: response is not JSON')
      return fail('Response is not valid JSON.')
    }
    const token = valueAtPath(parsed, tokenPath)
    if (token) {
      bearerAutoToken.value = token
      bearerOrigin.value = originOf(url)
      bearerAutoStatus.value = 'authenticated'
      logger.info('request', 'Bearer auto-auth: token acquired successfully')
      return true
    }
    logger.error('request', `Bearer auto-auth: token not found at path "${tokenPath}"`)
    return fail(`Token not found at path "${tokenPath}" in response.`)
  } catch (failure) {
    const text = loginFailureText(failure)
    logger.error('request', `Bearer auto-auth error: ${redactText(text)}${redactText(failureCause(failure))}`, redactText(errorMessage(failure)))
    return fail(text)
  }
}

// Leaving a project: its session is logged out (when its own authentication is the
// session-cookie kind) and the acquired bearer token is dropped. Never fails.
export async function leaveProjectLogins(
  project: { base_url: string; settings: string } | null | undefined,
): Promise<void> {
  resetBearerAutoState()
  if (!project) return
  let settings
  try {
    parseSettingsText(project.settings)
    settings = readSettings(project.settings)
  } catch (failure) {
    logger.warn('project', 'Sanctum logout failed during project switch', failure)
    resetSanctumState()
    return
  }
  if (settings.auth.type !== 'sanctum') return
  const { logoutEndpoint } = sanctumLoginSettings(settings.auth)
  await sanctumLogout(project.base_url, logoutEndpoint, settings.accept_invalid_certificates === true)
}

// Choosing another environment: both logins start over there, without a logout request.
export function resetLoginStates(): void {
  resetBearerAutoState()
  resetSanctumState()
}

// The origin the host's cookie store names a site by, "scheme://host:port" with the scheme's
// own port written out; null for a URL that does not parse or that the HTTP client never
// sends to.
export function cookieOrigin(url: string): string | null {
  let parsed: URL
  try {
    parsed = new URL(url)
  } catch {
    return null
  }
  if ((parsed.protocol !== 'http:' && parsed.protocol !== 'https:') || parsed.hostname === '') return null
  const port = parsed.port || (parsed.protocol === 'https:' ? '443' : '80')
  return `${parsed.protocol}//${parsed.hostname}:${port}`
}

// What ending a project's session needs of its settings, read before they change.
export interface ProjectSession {
  baseUrl: string
  logoutEndpoint: string
  acceptInvalidCerts: boolean
  // The project's request timeout: the reset waits for the logout, however the server behaves.
  timeoutMs: number
  // Every origin the project sends to: its base URL's and its environments', each once.
  cookieOrigins: string[]
}

export function projectSession(project: { base_url: string; settings: string }): ProjectSession {
  const settings = readSettings(project.settings)
  const seconds = typeof settings.request_timeout === 'number' ? settings.request_timeout : 0
  const origins = new Set<string>()
  for (const environment of environmentList(settings, project.base_url)) {
    const origin = typeof environment.url === 'string' ? cookieOrigin(environment.url) : null
    if (origin !== null) origins.add(origin)
  }
  return {
    baseUrl: project.base_url,
    logoutEndpoint: sanctumLoginSettings(settings.auth).logoutEndpoint,
    acceptInvalidCerts: settings.accept_invalid_certificates === true,
    timeoutMs: (seconds > 0 ? seconds : DEFAULT_TIMEOUT_SECONDS) * 1000,
    cookieOrigins: [...origins],
  }
}

// Ends the session for good: a held session is logged out at the project's own logout
// endpoint, then the host forgets the cookies of every origin the project sends to, since the
// session cookie would otherwise outlive the login state, also across a restart. Never fails.
export async function endProjectSession(session: ProjectSession): Promise<void> {
  await sanctumLogout(session.baseUrl, session.logoutEndpoint, session.acceptInvalidCerts, session.timeoutMs)
  for (const origin of session.cookieOrigins) {
    try {
      await clearCookies(origin)
    } catch (failure) {
      logger.warn('request', `Failed to clear the cookies of ${origin}`, failure)
    }
  }
}
