// The exchanges of the two logins the interface runs against the user's application: the
// session-cookie login (a CSRF-cookie GET, then a JSON POST of the login fields; the host keeps
// the session cookie) with its logout, and the automatic bearer login (a JSON POST whose answer
// holds the token). Each writes its steps into the login state it is handed, the login store's,
// so that whoever shows the state sees a login as it goes. What a login acquires is bound to the
// origin it came from and is handed out only for requests to that same origin.
import { send, type HeaderList, type HttpResponse } from '../../host/http'
import { endpointUrl, loginBody, originOf, sanctumLoginSettings } from './auth'
import type { AuthSettings, LoginField, LoginKind } from '../constants'
import { requestTimeoutMs } from '../settings/generalSettings'
import { errorMessage, logger } from '../logger'
import { redactText, redactUrl } from './redaction'
import { CONNECTION_REFUSED } from './sending'
import { environmentList, readSettings } from '../settings/settings'

export type LoginStatus = 'idle' | 'authenticating' | 'authenticated' | 'error'

export type { LoginKind }

// Where a login runs: the URL it logs in at, and the authentication whose endpoints, token path
// and login fields it uses (defaults where they are empty or absent).
export interface LoginTarget {
  baseUrl: string
  auth: AuthSettings
}

// One login's state: where it stands, the text of its last failure, and what it acquired (the
// bearer token, or the session's XSRF token) with the origin that issued it.
export interface LoginState {
  status: LoginStatus
  error: string | null
  token: string | null
  origin: string | null
}

export function idleLoginState(): LoginState {
  return { status: 'idle', error: null, token: null, origin: null }
}

// The acquired token when `url` is at the origin that issued it, else null.
export function heldToken(state: LoginState, url: string): string | null {
  return state.token !== null && state.origin !== null && state.origin === originOf(url)
    ? state.token
    : null
}

function failureCause(failure: unknown): string {
  if (failure instanceof Error && failure.cause !== undefined)
    return ` | cause=${errorMessage(failure.cause)}`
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
    {
      method,
      url,
      headers,
      body: body === null ? null : { kind: 'text', text: body },
      acceptInvalidCerts,
      timeoutMs,
    },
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

// Marks a login as under way and answers the step that ends it with a failure's text.
function beginLogin(state: LoginState): (text: string) => false {
  state.status = 'authenticating'
  state.error = null
  return (text) => {
    state.error = text
    state.status = 'error'
    return false
  }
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

export async function sanctumLogin(
  state: LoginState,
  options: SanctumLoginOptions,
): Promise<boolean> {
  const { baseUrl, csrfEndpoint, loginEndpoint, acceptInvalidCerts, signal } = options
  const fail = beginLogin(state)
  const origin = originOf(baseUrl)
  const takeToken = (response: HttpResponse) => {
    const token = extractXsrfToken(response.setCookies)
    if (token !== null) {
      state.token = token
      state.origin = origin
    }
  }
  const withToken = (headers: HeaderList): HeaderList => {
    const token = heldToken(state, baseUrl)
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
      state.status = 'authenticated'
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
    logger.error(
      'request',
      `Sanctum authentication error: ${redactText(text)}${redactText(failureCause(failure))}`,
      redactText(errorMessage(failure)),
    )
    return fail(text)
  }
}

// `timeoutMs` bounds the logout for a caller that waits for it.
export async function sanctumLogout(
  state: LoginState,
  baseUrl: string,
  logoutEndpoint: string,
  acceptInvalidCerts: boolean,
  timeoutMs?: number,
): Promise<void> {
  if (state.status !== 'authenticated') {
    Object.assign(state, idleLoginState())
    return
  }
  const headers: HeaderList = [
    ['Accept', 'application/json'],
    ['Referer', baseUrl],
  ]
  const token = heldToken(state, baseUrl)
  if (token) headers.push(['X-XSRF-TOKEN', token])
  try {
    const answer = await call(
      'POST',
      endpointUrl(baseUrl, logoutEndpoint),
      headers,
      null,
      acceptInvalidCerts,
      undefined,
      timeoutMs,
    )
    await answer.release()
  } catch (failure) {
    logger.warn('request', 'Sanctum logout failed (best-effort)', redactText(errorMessage(failure)))
  }
  Object.assign(state, idleLoginState())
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

export async function bearerAutoLogin(
  state: LoginState,
  options: BearerLoginOptions,
): Promise<boolean> {
  const { baseUrl, endpoint, tokenPath, acceptInvalidCerts, signal } = options
  const fail = beginLogin(state)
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
      state.token = token
      state.origin = originOf(url)
      state.status = 'authenticated'
      logger.info('request', 'Bearer auto-auth: token acquired successfully')
      return true
    }
    logger.error('request', `Bearer auto-auth: token not found at path "${tokenPath}"`)
    return fail(`Token not found at path "${tokenPath}" in response.`)
  } catch (failure) {
    const text = loginFailureText(failure)
    logger.error(
      'request',
      `Bearer auto-auth error: ${redactText(text)}${redactText(failureCause(failure))}`,
      redactText(errorMessage(failure)),
    )
    return fail(text)
  }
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
  if ((parsed.protocol !== 'http:' && parsed.protocol !== 'https:') || parsed.hostname === '')
    return null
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
  const origins = new Set<string>()
  for (const environment of environmentList(settings, project.base_url)) {
    const origin = typeof environment.url === 'string' ? cookieOrigin(environment.url) : null
    if (origin !== null) origins.add(origin)
  }
  return {
    baseUrl: project.base_url,
    logoutEndpoint: sanctumLoginSettings(settings.auth).logoutEndpoint,
    acceptInvalidCerts: settings.accept_invalid_certificates === true,
    timeoutMs: requestTimeoutMs(settings.request_timeout),
    cookieOrigins: [...origins],
  }
}
