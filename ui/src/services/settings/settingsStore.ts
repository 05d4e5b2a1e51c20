// Storing and loading a project's settings document with its secrets in the credential
// store. Writes run one after another in the order issued; the texts handed to the page hold
// resolved values, the stored texts hold references.
import { deleteProject, getProjectSettingsText, updateProjectSettings } from '../../db'
import { applySettingsPatch, parseSettingsText, readSettings, serializeSettings } from './settings'
import type { Json, SettingsPatch } from './settings'
import type { ProjectSettings } from '../constants'
import { credentialNames, forgetCredentials, resolveSecrets, sealSecrets } from './secrets'

// Each write starts when the previous one has settled, succeeded or failed: a failure is
// reported to its own caller only and never holds up or fails the writes queued after it.
let tail: Promise<unknown> = Promise.resolve()

export function queueSettingsWrite<T>(task: () => Promise<T>): Promise<T> {
  const run = tail.then(task, task)
  tail = run.catch(() => undefined)
  return run
}

// Stores a whole document: secrets into the credential store first, then the text with
// references (through `write`, by default its own statement), then entries the previous
// document used and this one no longer does are removed. `serialize` defaults to the stored
// key order of the write rule. Answers the stored text.
export async function storeSettingsDocument(
  projectId: number,
  document: Json,
  previous: Json,
  serialize: (document: Json) => string = serializeSettings,
  write: (text: string) => Promise<void> = (text) => updateProjectSettings(projectId, text),
): Promise<string> {
  const sealed = await sealSecrets(projectId, document)
  const text = serialize(sealed)
  await write(text)
  const kept = credentialNames(projectId, sealed)
  const unused = [...credentialNames(projectId, previous)].filter((name) => !kept.has(name))
  await forgetCredentials(unused)
  return text
}

// The write rule for one patch over the project's current (resolved) settings text, in the
// write order. `currentText` is asked for when the write's turn comes, so it sees what the
// writes before it left. Answers the new text with resolved values, for the page to hold.
export function writeSettingsPatch(
  projectId: number,
  currentText: () => string | null | undefined,
  patch: SettingsPatch,
): Promise<string> {
  // The queue's own promise, not a wrapper: the caller's copy of the text must be updated
  // before the next queued write reads it. A fixed patch always yields a text.
  return writeDerivedPatch(
    projectId,
    currentText,
    () => patch,
    async (stored) => {
      if (stored !== null) await updateProjectSettings(projectId, stored)
    },
  ) as Promise<string>
}

// The same rule for a patch worked out from the merged view when the write's turn comes (null:
// nothing to change). `write` receives the text to store, or null when nothing changes, so a
// caller can store it in one transaction with writes of its own; it is called exactly once.
// Answers the new text with resolved values, or null when nothing changed.
export function writeDerivedPatch(
  projectId: number,
  currentText: () => string | null | undefined,
  derive: (settings: ProjectSettings) => SettingsPatch | null,
  write: (storedText: string | null) => Promise<void>,
): Promise<string | null> {
  return queueSettingsWrite(async () => {
    const text = currentText()
    const current = readSettings(text)
    const patch = derive(current)
    if (patch === null) {
      await write(null)
      return null
    }
    const next = applySettingsPatch(current, patch)
    await storeSettingsDocument(projectId, next, safeParse(text), serializeSettings, write)
    return serializeSettings(next)
  })
}

function safeParse(text: string | null | undefined): Json {
  try {
    return parseSettingsText(text)
  } catch {
    return {}
  }
}

// The project's settings text as stored now, with its secrets resolved. Whoever shows a
// project reads it again here, so changes made behind the page's back (a background sync)
// are not overwritten with a stale copy.
export async function loadProjectSettings(projectId: number): Promise<string> {
  return resolveSettingsText(projectId, await readStoredSettingsText(projectId))
}

// The stored text itself, references and all; no row reads as an empty text.
export async function readStoredSettingsText(projectId: number): Promise<string> {
  return getProjectSettingsText(projectId)
}

// Resolves the references of a stored text. A text that is not valid JSON is answered as it
// is, so that the read rule reports it and falls back to the defaults.
export async function resolveSettingsText(projectId: number, text: string): Promise<string> {
  let document: Json
  try {
    document = parseSettingsText(text)
  } catch {
    return text
  }
  if (credentialNames(projectId, document).size === 0) return text === '' ? '{}' : text
  return JSON.stringify(await resolveSecrets(projectId, document))
}

// Deletes the project row (its routes and saved requests go with it), then its entries in
// the credential store.
export async function deleteProjectWithSecrets(projectId: number): Promise<void> {
  const stored = safeParse(await readStoredSettingsText(projectId))
  await deleteProject(projectId)
  await forgetCredentials(credentialNames(projectId, stored))
}
