// The operating system's per-user credential store, by entry name. A failure rejects with a
// text that says the store could not be used ("Credential store unavailable: ...").
import { call } from './bridge'

// Answers null when the store has no entry of that name.
export function getCredential(name: string): Promise<string | null> {
  return call<string | null>('credentials.get', { name })
}

export function setCredential(name: string, value: string): Promise<void> {
  return call<void>('credentials.set', { name, value })
}

// Deleting an entry that does not exist succeeds.
export function deleteCredential(name: string): Promise<void> {
  return call<void>('credentials.delete', { name })
}
