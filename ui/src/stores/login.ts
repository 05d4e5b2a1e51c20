// The two logins the page runs against the user's application, one state each for the whole
// page: the session-cookie login (`sanctum`) and the automatic bearer login (`bearer`). A login
// runs at a target (a URL and the authentication whose endpoints and fields it posts); the
// options of the exchange are made from the target and the active project's settings here
// alone. What a login acquires is handed out only for requests to the origin that issued it.
import { defineStore } from 'pinia'
import { computed, reactive } from 'vue'
import { clearCookies } from '../host/http'
import { bearerLoginSettings, effectiveAuth, sanctumLoginSettings } from '../services/request/auth'
import { logger } from '../services/logger'
import {
  bearerAutoLogin,
  heldToken,
  idleLoginState,
  sanctumLogin,
  sanctumLogout,
  type LoginKind,
  type LoginState,
  type LoginTarget,
  type ProjectSession,
} from '../services/request/logins'
import { parseSettingsText, readSettings } from '../services/settings/settings'
import { useProjectStore } from './project'

const KINDS: readonly LoginKind[] = ['bearer', 'sanctum']

export const useLoginStore = defineStore('login', () => {
  const project = useProjectStore()
  const bearer = reactive<LoginState>(idleLoginState())
  const sanctum = reactive<LoginState>(idleLoginState())
  const states: Record<LoginKind, LoginState> = { bearer, sanctum }

  // The active environment's URL with the authentication that requests carry now.
  const activeTarget = computed<LoginTarget>(() => ({
    baseUrl: project.activeEnvironment.url,
    auth: effectiveAuth(project.activeEnvironment, project.parsedSettings.auth),
  }))

  const acceptInvalidCerts = (): boolean =>
    project.parsedSettings.accept_invalid_certificates === true

  function tokenFor(kind: LoginKind, url: string): string | null {
    return heldToken(states[kind], url)
  }

  // Back to "idle" with nothing held, without a request; both logins when no kind is named.
  function clear(kind?: LoginKind): void {
    for (const each of kind ? [kind] : KINDS) Object.assign(states[each], idleLoginState())
  }

  // A bearer login replaces the token held: it is dropped before the login starts. `signal`
  // ends the login with the send that runs it.
  function login(kind: LoginKind, target: LoginTarget, signal?: AbortSignal): Promise<boolean> {
    const accept = acceptInvalidCerts()
    if (kind === 'bearer') {
      bearer.token = null
      return bearerAutoLogin(bearer, {
        ...bearerLoginSettings(target.auth),
        baseUrl: target.baseUrl,
        acceptInvalidCerts: accept,
        signal,
      })
    }
    const settings = sanctumLoginSettings(target.auth)
    return sanctumLogin(sanctum, {
      baseUrl: target.baseUrl,
      csrfEndpoint: settings.csrfEndpoint,
      loginEndpoint: settings.loginEndpoint,
      loginFields: settings.fields,
      acceptInvalidCerts: accept,
      signal,
    })
  }

  // Ends the session at the target's logout endpoint when one is held; only resets otherwise.
  function logout(target: LoginTarget = activeTarget.value): Promise<void> {
    return sanctumLogout(
      sanctum,
      target.baseUrl,
      sanctumLoginSettings(target.auth).logoutEndpoint,
      acceptInvalidCerts(),
    )
  }

  // Leaving a project: its session is logged out (when its own authentication is the
  // session-cookie kind) with its own settings, and the acquired bearer token is dropped.
  function leaveProject(left: { base_url: string; settings: string } | null): void {
    clear('bearer')
    if (!left) return
    let settings
    try {
      parseSettingsText(left.settings)
      settings = readSettings(left.settings)
    } catch (failure) {
      logger.warn('project', 'Sanctum logout failed during project switch', failure)
      clear('sanctum')
      return
    }
    if (settings.auth.type !== 'sanctum') return
    const { logoutEndpoint } = sanctumLoginSettings(settings.auth)
    void sanctumLogout(
      sanctum,
      left.base_url,
      logoutEndpoint,
      settings.accept_invalid_certificates === true,
    )
  }

  // Ends the session for good: a held session is logged out at the project's own logout
  // endpoint, then the host forgets the cookies of every origin the project sends to, since the
  // session cookie would otherwise outlive the login state, also across a restart. Never fails.
  async function endSession(session: ProjectSession): Promise<void> {
    await sanctumLogout(
      sanctum,
      session.baseUrl,
      session.logoutEndpoint,
      session.acceptInvalidCerts,
      session.timeoutMs,
    )
    for (const origin of session.cookieOrigins) {
      try {
        await clearCookies(origin)
      } catch (failure) {
        logger.warn('request', `Failed to clear the cookies of ${origin}`, failure)
      }
    }
  }

  project.onChange((change) => {
    if (change.kind === 'leaving') leaveProject(change.project)
    // Another environment: both logins start over there, without a logout request.
    else if (change.kind === 'switchingEnvironment') clear()
  })

  return { bearer, sanctum, activeTarget, tokenFor, clear, login, logout, endSession }
})
