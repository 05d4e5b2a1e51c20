// Which text fields and which login an authentication form shows for its type. Both forms (the
// project's own and an environment's) follow the same layout with their own labels and keys.
import type { AuthType, LoginKind } from '../constants'

// One text field of a form: `key` is the member of the form's model it edits, `attribute` the
// data attribute it carries.
export interface AuthTextFieldSpec<Key extends string> {
  key: Key
  label: string
  placeholder: string
  attribute: string
  secret?: boolean
  clearable?: boolean
  hint?: string
}

// A form's fields by what it shows. A bearer token is typed in by hand, or comes from a login,
// whose endpoint and token path are then asked for instead.
export interface AuthFormLayout<Field> {
  bearerManual: readonly Field[]
  bearerAutomatic: readonly Field[]
  basic: readonly Field[]
  sanctum: readonly Field[]
}

// The logins a form can offer are the page's two logins.
export type AuthLoginKind = LoginKind

export function shownAuthFields<Field>(
  layout: AuthFormLayout<Field>,
  type: AuthType,
  bearerAutomatic: boolean,
): readonly Field[] {
  if (type === 'bearer') return bearerAutomatic ? layout.bearerAutomatic : layout.bearerManual
  if (type === 'basic') return layout.basic
  if (type === 'sanctum') return layout.sanctum
  return []
}

// The login the form offers: a bearer token only when it comes from one.
export function shownAuthLogin(type: AuthType, bearerAutomatic: boolean): AuthLoginKind | null {
  if (type === 'sanctum') return 'sanctum'
  return type === 'bearer' && bearerAutomatic ? 'bearer' : null
}
