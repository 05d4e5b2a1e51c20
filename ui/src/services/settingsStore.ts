// Storing and loading a project's settings document with its secrets in the credential
// store. Writes run one after another in the order issued; the texts handed to the page hold
// resolved values, the stored texts hold references.
import { deleteProject, getProjectSettingsText, updateProjectSettings } from '../db'
import { applySettingsPatch, parseSettingsText, readSettings, serializeSettings } from './settings'
import type { SettingsPatch } from './settings'
import { credentialNames, forgetCredentials, resolveSecrets, sealSecrets } from './secrets'

type Json = Record<string, unknown>

// Each write starts when the previous one has settled, succeeded or failed: a failure is
// reported to its own caller only and never holds up or fails the writes queued after it.
let tail: Promise<unknown> = Promise.resolve()

export function queueSettingsWrite<T>(task: () => Promise<T>): Promise<T> {
  const run = tail.then(task, task)
  tail = run.catch(() => undefined)
  return run
}

// Stores a whole document: secrets into the credential store first, then the text with
// references, then entries the previous document used and this one no longer does are
// removed. `serialize` defaults to the stored key order of the write rule. Answers the
// stored text.
export async function storeSettingsDocument(
  projectId: number,
  document: Json,
  previous: Json,
  serialize: (document: Json) => string = serializeSettings,
): Promise<string> {
  const sealed = await sealSecrets(projectId, document)
  const text = serialize(sealed)
  await updateProjectSettings(projectId, text)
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
  return queueSettingsWrite(async () => {
    const text = currentText()
    const previous = safeParse(text)
    const next = applySettingsPatch(readSettings(text), patch)
    await storeSettingsDocument(projectId, next, previous)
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
