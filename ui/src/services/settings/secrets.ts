// Secret values of a settings document live in the operating system's credential store; the
// stored document keeps a reference {"$credential": NAME} in their place, which the MCP
// server resolves the same way. A clear value (written before secrets moved out) is read
// as it is and moved into the store by the next write.
import { deleteCredential, getCredential, setCredential } from '../../host/credentials'
import { isPlainObject, type Json } from './settings'
import { logger } from '../logger'

export const CREDENTIAL_KEY = '$credential'

export interface CredentialRef {
  [CREDENTIAL_KEY]: string
}

export function isCredentialRef(value: unknown): value is CredentialRef {
  return (
    isPlainObject(value) &&
    Object.keys(value).length === 1 &&
    typeof value[CREDENTIAL_KEY] === 'string'
  )
}

export function credentialRef(name: string): CredentialRef {
  return { [CREDENTIAL_KEY]: name }
}

// One secret place of a document: the object that holds it, its key there, and the entry
// name that identifies the project and the place.
interface SecretSlot {
  holder: Json
  key: string
  name: string
}

const AUTH_SECRET_KEYS = ['bearer_token', 'basic_password']
const LOGIN_FIELD_LISTS = ['bearer_auto_fields', 'sanctum_login_fields']

function authSlots(auth: unknown, prefix: string, slots: SecretSlot[]): void {
  if (!isPlainObject(auth)) return
  for (const key of AUTH_SECRET_KEYS) {
    if (key in auth) slots.push({ holder: auth, key, name: `${prefix}/${key}` })
  }
  for (const list of LOGIN_FIELD_LISTS) {
    const fields = auth[list]
    if (!Array.isArray(fields)) continue
    fields.forEach((field: unknown, index) => {
      if (isPlainObject(field) && field.is_secret === true && 'value' in field) {
        slots.push({ holder: field, key: 'value', name: `${prefix}/${list}/${index}/value` })
      }
    })
  }
}

function secretSlots(projectId: number, document: Json): SecretSlot[] {
  const root = `corvane/project/${projectId}`
  const slots: SecretSlot[] = []
  authSlots(document.auth, `${root}/auth`, slots)
  const live = document.live_request
  const environments = isPlainObject(live) ? live.environments : undefined
  if (Array.isArray(environments)) {
    environments.forEach((environment: unknown, index) => {
      if (isPlainObject(environment)) {
        authSlots(environment.auth, `${root}/live_request/environments/${index}/auth`, slots)
      }
    })
  }
  return slots
}

// The entry names that a document refers to or would store under.
export function credentialNames(projectId: number, document: Json): Set<string> {
  const names = new Set<string>()
  for (const slot of secretSlots(projectId, document)) {
    const value = slot.holder[slot.key]
    if (isCredentialRef(value)) names.add(value[CREDENTIAL_KEY])
    else if (typeof value === 'string' && value !== '') names.add(slot.name)
  }
  return names
}

// Puts every non-empty clear secret into the store, then answers a copy of the document
// with references in their places. A store failure rejects before anything is changed, so
// the caller never writes a secret in the clear.
export async function sealSecrets(projectId: number, document: Json): Promise<Json> {
  const sealed = structuredClone(document)
  for (const slot of secretSlots(projectId, sealed)) {
    const value = slot.holder[slot.key]
    if (typeof value !== 'string' || value === '') continue
    await setCredential(slot.name, value)
    slot.holder[slot.key] = credentialRef(slot.name)
  }
  return sealed
}

// Answers a copy of the document with each reference replaced by its stored value. A missing
// entry reads as an empty value with a warning; an unreachable store rejects, so that no
// caller mistakes an unread secret for an empty one and writes that back.
export async function resolveSecrets(projectId: number, document: Json): Promise<Json> {
  const resolved = structuredClone(document)
  for (const slot of secretSlots(projectId, resolved)) {
    const value = slot.holder[slot.key]
    if (!isCredentialRef(value)) continue
    const name = value[CREDENTIAL_KEY]
    const secret = await getCredential(name)
    if (secret === null || secret === undefined) {
      logger.warn('project', `Credential not found: ${name}`)
    }
    slot.holder[slot.key] = secret ?? ''
  }
  return resolved
}

// Removes entries; a failure only leaves an unused entry behind, so it is logged, not raised.
export async function forgetCredentials(names: Iterable<string>): Promise<void> {
  for (const name of names) {
    try {
      await deleteCredential(name)
    } catch (error) {
      logger.warn('project', `Failed to remove credential ${name}`, error)
    }
  }
}
