// The General settings' edit buffers for the project's authentication, which keys each type
// writes into the stored `auth` and which it removes, the form's fields and choices, and the
// request timeout's bounds.
import {
  DEFAULT_BEARER_ENDPOINT,
  DEFAULT_CSRF_ENDPOINT,
  DEFAULT_LOGIN_ENDPOINT,
  DEFAULT_LOGOUT_ENDPOINT,
  DEFAULT_TOKEN_PATH,
  defaultLoginFields,
} from '../request/auth'
import type { AuthSettings, AuthType, LoginField } from '../constants'
import type { AuthFormLayout, AuthTextFieldSpec } from './authFormLayout'

export const DEFAULT_TIMEOUT_SECONDS = 10
export const MIN_TIMEOUT_SECONDS = 1
export const MAX_TIMEOUT_SECONDS = 300

export interface AuthForm {
  type: AuthType
  bearerToken: string
  bearerAuto: boolean
  bearerEndpoint: string
  tokenPath: string
  bearerFields: LoginField[]
  basicUsername: string
  basicPassword: string
  csrfEndpoint: string
  sanctumLoginEndpoint: string
  sanctumLogoutEndpoint: string
  sanctumFields: LoginField[]
}

// A change to the stored `auth`: a key given the value undefined is removed from it.
export type AuthPatch = { [K in keyof AuthSettings]?: AuthSettings[K] | undefined }

const orDefault = (value: string | undefined, fallback: string): string =>
  value ? value : fallback

function copyRows(rows: LoginField[] | undefined): LoginField[] {
  if (!Array.isArray(rows) || rows.length === 0) return defaultLoginFields()
  return rows.map((row) => ({
    key: String(row.key ?? ''),
    value: String(row.value ?? ''),
    is_secret: row.is_secret === true,
  }))
}

export function authFormFrom(auth: AuthSettings): AuthForm {
  const known: AuthType[] = ['none', 'bearer', 'basic', 'sanctum']
  return {
    type: known.includes(auth.type) ? auth.type : 'none',
    bearerToken: auth.bearer_token ?? '',
    bearerAuto: auth.bearer_auto === true,
    bearerEndpoint: orDefault(auth.bearer_auto_endpoint, DEFAULT_BEARER_ENDPOINT),
    tokenPath: orDefault(auth.bearer_auto_token_path, DEFAULT_TOKEN_PATH),
    bearerFields: copyRows(auth.bearer_auto_fields),
    basicUsername: auth.basic_username ?? '',
    basicPassword: auth.basic_password ?? '',
    csrfEndpoint: orDefault(auth.sanctum_csrf_endpoint, DEFAULT_CSRF_ENDPOINT),
    sanctumLoginEndpoint: orDefault(auth.sanctum_login_endpoint, DEFAULT_LOGIN_ENDPOINT),
    sanctumLogoutEndpoint: orDefault(auth.sanctum_logout_endpoint, DEFAULT_LOGOUT_ENDPOINT),
    sanctumFields: copyRows(auth.sanctum_login_fields),
  }
}

// The rows a login sends and the document keeps: those whose key is not blank, as typed.
export function keptLoginFields(rows: readonly LoginField[]): LoginField[] {
  return rows.filter((row) => row.key.trim() !== '').map((row) => ({ ...row }))
}

// The authentication the form's logins run with, as the form stands: its endpoints, token path
// and the rows a login sends.
export function formLoginAuth(form: AuthForm): AuthSettings {
  return {
    type: form.type,
    bearer_auto: form.bearerAuto,
    bearer_auto_endpoint: form.bearerEndpoint,
    bearer_auto_token_path: form.tokenPath,
    bearer_auto_fields: keptLoginFields(form.bearerFields),
    sanctum_csrf_endpoint: form.csrfEndpoint,
    sanctum_login_endpoint: form.sanctumLoginEndpoint,
    sanctum_logout_endpoint: form.sanctumLogoutEndpoint,
    sanctum_login_fields: keptLoginFields(form.sanctumFields),
  }
}

// The session-cookie form's change; null once another type has been chosen.
export function sanctumFormPatch(form: AuthForm): AuthPatch | null {
  if (form.type !== 'sanctum') return null
  return {
    type: 'sanctum',
    sanctum_csrf_endpoint: form.csrfEndpoint,
    sanctum_login_endpoint: form.sanctumLoginEndpoint,
    sanctum_logout_endpoint: form.sanctumLogoutEndpoint,
    sanctum_login_fields: keptLoginFields(form.sanctumFields),
    bearer_token: undefined,
    basic_username: undefined,
    basic_password: undefined,
  }
}

// The change that saving the form makes for the selected type.
export function authFormPatch(form: AuthForm): AuthPatch | null {
  switch (form.type) {
    case 'bearer':
      if (form.bearerAuto) {
        return {
          type: 'bearer',
          bearer_auto: true,
          bearer_auto_endpoint: form.bearerEndpoint,
          bearer_auto_fields: keptLoginFields(form.bearerFields),
          bearer_auto_token_path: form.tokenPath,
          bearer_token: undefined,
          basic_username: undefined,
          basic_password: undefined,
        }
      }
      return {
        type: 'bearer',
        bearer_auto: false,
        bearer_token: form.bearerToken === '' ? undefined : form.bearerToken,
        basic_username: undefined,
        basic_password: undefined,
      }
    case 'basic':
      return {
        type: 'basic',
        basic_username: form.basicUsername,
        basic_password: form.basicPassword === '' ? undefined : form.basicPassword,
        bearer_token: undefined,
      }
    case 'sanctum':
      return sanctumFormPatch(form)
    case 'none':
      return {
        type: 'none',
        bearer_token: undefined,
        basic_username: undefined,
        basic_password: undefined,
        sanctum_csrf_endpoint: undefined,
        sanctum_login_endpoint: undefined,
        sanctum_login_fields: undefined,
      }
  }
}

// What a request (and a logout the reset waits for) may take: the stored timeout in seconds,
// the default where none above zero is stored.
export function requestTimeoutMs(seconds: unknown): number {
  return (typeof seconds === 'number' && seconds > 0 ? seconds : DEFAULT_TIMEOUT_SECONDS) * 1000
}

// The number typed, 10 for an empty field or 0, kept inside 1..300 without rounding.
export function clampTimeout(typed: number | string | null | undefined): number {
  const text = typeof typed === 'number' ? null : String(typed ?? '').trim()
  const value = text === null ? (typed as number) : text === '' ? NaN : Number(text)
  if (Number.isNaN(value) || value === 0) return DEFAULT_TIMEOUT_SECONDS
  return Math.min(MAX_TIMEOUT_SECONDS, Math.max(MIN_TIMEOUT_SECONDS, value))
}

export const IDE_CHOICES = [
  { id: 'vscode', label: 'VS Code' },
  { id: 'phpstorm', label: 'PhpStorm' },
  { id: 'cursor', label: 'Cursor' },
  { id: 'sublime', label: 'Sublime Text' },
] as const

// The text fields of the authentication form. `saves` names the save a field's typing waits
// for: the credentials are saved with the whole form, a login's set-up with its login's fields.
export type AuthFormTextKey =
  | 'bearerToken'
  | 'bearerEndpoint'
  | 'tokenPath'
  | 'basicUsername'
  | 'basicPassword'
  | 'csrfEndpoint'
  | 'sanctumLoginEndpoint'
  | 'sanctumLogoutEndpoint'

export interface AuthFormField extends AuthTextFieldSpec<AuthFormTextKey> {
  saves: 'credentials' | 'bearer' | 'sanctum'
}

export const AUTH_FORM_LAYOUT: AuthFormLayout<AuthFormField> = {
  bearerManual: [
    {
      key: 'bearerToken',
      label: 'Token',
      placeholder: 'Enter bearer token...',
      attribute: 'data-bearer-token',
      secret: true,
      saves: 'credentials',
    },
  ],
  bearerAutomatic: [
    {
      key: 'bearerEndpoint',
      label: 'Login Endpoint',
      placeholder: '/api/login',
      attribute: 'data-bearer-endpoint',
      clearable: false,
      saves: 'bearer',
    },
    {
      key: 'tokenPath',
      label: 'Token Path in Response',
      placeholder: 'data.access_token',
      attribute: 'data-token-path',
      clearable: false,
      hint: 'Dot-notation path to the token in the JSON response.',
      saves: 'bearer',
    },
  ],
  basic: [
    {
      key: 'basicUsername',
      label: 'Username',
      placeholder: 'Username',
      attribute: 'data-basic-username',
      saves: 'credentials',
    },
    {
      key: 'basicPassword',
      label: 'Password',
      placeholder: 'Password',
      attribute: 'data-basic-password',
      secret: true,
      saves: 'credentials',
    },
  ],
  sanctum: [
    {
      key: 'csrfEndpoint',
      label: 'CSRF Cookie Endpoint',
      placeholder: '/sanctum/csrf-cookie',
      attribute: 'data-csrf-endpoint',
      clearable: false,
      saves: 'sanctum',
    },
    {
      key: 'sanctumLoginEndpoint',
      label: 'Login Endpoint',
      placeholder: '/login',
      attribute: 'data-sanctum-login-endpoint',
      clearable: false,
      saves: 'sanctum',
    },
    {
      key: 'sanctumLogoutEndpoint',
      label: 'Logout Endpoint',
      placeholder: '/logout',
      attribute: 'data-sanctum-logout-endpoint',
      clearable: false,
      saves: 'sanctum',
    },
  ],
}

export const BEARER_MODE_CHOICES = [
  { id: 'manual', label: 'Manual' },
  { id: 'automatic', label: 'Automatic' },
] as const

export const SIDEBAR_SIDE_CHOICES = [
  { id: 'left', label: 'Left' },
  { id: 'right', label: 'Right' },
] as const

export const AUTH_TYPE_CHOICES: readonly { id: AuthType; label: string }[] = [
  { id: 'none', label: 'None' },
  { id: 'bearer', label: 'Bearer Token' },
  { id: 'basic', label: 'Basic Auth' },
  { id: 'sanctum', label: 'Sanctum' },
]
