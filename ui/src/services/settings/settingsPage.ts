// The settings page's tab table, its digit keys and the reset of a project to its defaults.
import { defaultSettings } from '../constants'
import type { ProjectSession } from '../request/logins'
import type { SettingsPatch } from './settings'
import { MCP_DEFAULT_PORT } from './mcpSettings'

export interface SettingsTab {
  id: string
  label: string
}

// The position in this list is also the digit that selects the tab.
export const SETTINGS_TABS: readonly SettingsTab[] = [
  { id: 'general', label: 'General' },
  { id: 'docker', label: 'Docker' },
  { id: 'live-request', label: 'Live Request' },
  { id: 'mcp-server', label: 'MCP Server' },
  { id: 'excluded', label: 'Excluded Routes' },
  { id: 'patterns', label: 'Exclusion Patterns' },
  { id: 'shortcuts', label: 'Shortcuts' },
  { id: 'about', label: 'About' },
]

export const DEFAULT_SETTINGS_TAB = 'general'
export const RESET_QUESTION = 'This will reset all project settings and stop the MCP server.'
export const RESET_TITLE = 'Reset to defaults?'
export const RESET_DONE = 'Settings reset to defaults'

export function isSettingsTab(id: string | null | undefined): id is string {
  return SETTINGS_TABS.some((tab) => tab.id === id)
}

// The tab a key going down on the settings page selects, if any (its default action is then
// suppressed): a digit counts while the platform modifier is held, whatever else is held with it.
export function tabKeyDown(key: string, held: boolean): string | null {
  if (!held || !/^[0-9]+$/.test(key)) return null
  const position = Number(key)
  return position >= 1 && position <= SETTINGS_TABS.length ? SETTINGS_TABS[position - 1].id : null
}

// Every key of the default document: an `auth` of type "none" that removes every other auth
// key, and `docker` and `live_request` named without a value so that they read as defaults.
export function resetPatch(): SettingsPatch {
  const defaults = defaultSettings()
  return {
    ...defaults,
    auth: {
      type: 'none',
      bearer_token: undefined,
      bearer_auto: undefined,
      bearer_auto_endpoint: undefined,
      bearer_auto_fields: undefined,
      bearer_auto_token_path: undefined,
      basic_username: undefined,
      basic_password: undefined,
      sanctum_csrf_endpoint: undefined,
      sanctum_login_endpoint: undefined,
      sanctum_login_fields: undefined,
      sanctum_logout_endpoint: undefined,
    },
    docker: undefined,
    live_request: undefined,
  }
}

// The page's hold on the tabs' saves while a reset is under way.
export interface SavesHold {
  begin(): void
  end(): void
}

export interface ResetSteps {
  saves: SavesHold
  hasActiveProject(): boolean
  confirm(question: string, title: string): Promise<boolean>
  updateSettings(patch: SettingsPatch): Promise<void>
  resetBearerAutoState(): void
  // Read before the defaults are written: what ending the session needs of the old settings.
  readSession(): ProjectSession
  // Logs a held session out and drops the cookies of the project's origins; never fails.
  endSession(session: ProjectSession): Promise<void>
  stopMcpServer(): Promise<unknown>
  writeMcpConfig(config: { port: number }): Promise<unknown>
  // Builds the tab views afresh from the stored defaults; answers once the old ones are gone.
  showDefaults(): Promise<void>
  // Tells the user that the reset is done.
  announce(message: string): void
}

// Answers whether the reset ran to its end. From the confirmation on, the tabs' pending and
// closing saves are suppressed, until the views that held the old values are gone. A failed
// write of the defaults ends the reset there, lifts the suppression and rejects. The page stays
// open in every case: closing it is the user's act, and a page that vanished by itself would
// leave the next click to land on whatever lay beneath its close button.
// The session is ended, not only forgotten: with authentication back at "None" nothing would
// log it out later, and the host would go on sending its cookie.
export async function resetToDefaults(steps: ResetSteps): Promise<boolean> {
  if (!steps.hasActiveProject()) return false
  if (!(await steps.confirm(RESET_QUESTION, RESET_TITLE))) return false
  steps.saves.begin()
  const session = steps.readSession()
  try {
    await steps.updateSettings(resetPatch())
  } catch (failure) {
    steps.saves.end()
    throw failure
  }
  steps.resetBearerAutoState()
  await steps.endSession(session)
  await steps.stopMcpServer().catch(() => undefined)
  await steps.writeMcpConfig({ port: MCP_DEFAULT_PORT }).catch(() => undefined)
  try {
    await steps.showDefaults()
  } finally {
    steps.saves.end()
  }
  steps.announce(RESET_DONE)
  return true
}
