// The two logins the page runs against the user's application, one state each for the whole
// page: the session-cookie login (`sanctum`) and the automatic bearer login (`bearer`). A login
// runs at a target (a URL and the authentication whose endpoints and fields it posts); the
// options of the exchange are made from the target and the active project's settings here
// alone. What a login acquires is handed out only for requests to the origin that issued it.
import { defineStore } from 'pinia'
import { computed, reactive, watch } from 'vue'
import { clearCookies, cookieHeader } from '../host/http'
import {
  bearerLoginSettings,
  effectiveAuth,
  endpointUrl,
  originOf,
  sanctumLoginSettings,
} from '../services/request/auth'
import { logger } from '../services/logger'
import { cookiePairs, noteSession, sessionNoted } from '../services/request/keptSessions'
import {
  bearerAutoLogin,
  cookieOrigin,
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

// Whose token a bearer login acquires: the URL it posts to and the fields it posts. A token is
// that user's at that endpoint; other fields or another URL would log in someone else.
function bearerIdentity(target: LoginTarget): string {
  const settings = bearerLoginSettings(target.auth)
  return JSON.stringify([
    endpointUrl(target.baseUrl, settings.endpoint),
    settings.fields.map((field) => [field.key, String(field.value ?? '')]),
  ])
}

export const useLoginStore = defineStore('login', () => {
  const project = useProjectStore()
  const bearer = reactive<LoginState>(idleLoginState())
  const sanctum = reactive<LoginState>(idleLoginState())
  const states: Record<LoginKind, LoginState> = { bearer, sanctum }
  // Where the session held was made, with the authentication it was made under: it is logged
  // out there, whichever environment is active when it ends.
  let sessionTarget: LoginTarget | null = null
  // Whose token is held (`bearerIdentity` of the login that acquired it); kept out of the
  // reactive state, as it holds the login's field values.
  let bearerMadeWith: string | null = null

  // The active environment's URL with the authentication that requests carry now.
  const activeTarget = computed<LoginTarget>(() => ({
    baseUrl: project.activeEnvironment.url,
    auth: effectiveAuth(project.activeEnvironment, project.parsedSettings.auth),
  }))

  const acceptInvalidCerts = (): boolean =>
    project.parsedSettings.accept_invalid_certificates === true

  // A bearer token goes only with the login fields and URL it was acquired with: once the
  // active authentication names another user or endpoint, the next send logs in again.
  function tokenFor(kind: LoginKind, url: string): string | null {
    if (kind === 'bearer' && bearerMadeWith !== bearerIdentity(activeTarget.value)) return null
    return heldToken(states[kind], url)
  }

  // Back to "idle" with nothing held, without a request; both logins when no kind is named.
  function clear(kind?: LoginKind): void {
    for (const each of kind ? [kind] : KINDS) Object.assign(states[each], idleLoginState())
    if (kind !== 'bearer') sessionTarget = null
    if (kind !== 'sanctum') bearerMadeWith = null
  }

  // A bearer login replaces the token held: it is dropped before the login starts. `signal`
  // ends the login with the send that runs it.
  function login(kind: LoginKind, target: LoginTarget, signal?: AbortSignal): Promise<boolean> {
    const accept = acceptInvalidCerts()
    if (kind === 'bearer') {
      bearer.token = null
      bearerMadeWith = null
      const identity = bearerIdentity(target)
      return bearerAutoLogin(bearer, {
        ...bearerLoginSettings(target.auth),
        baseUrl: target.baseUrl,
        acceptInvalidCerts: accept,
        signal,
      }).then((ok) => {
        if (ok) bearerMadeWith = identity
        return ok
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
    }).then((ok) => {
      sessionTarget = ok ? target : null
      const origin = cookieOrigin(target.baseUrl)
      if (origin !== null) noteSession(origin, ok)
      return ok
    })
  }

  // Logs the held session out where it was made, or at `fallback` when nothing says where
  // that was; only resets when no session is held. The state is idle at once: the logout runs
  // on a copy of it, so that a login begun meanwhile (a send at the next environment) is not
  // undone when the logout ends.
  function logoutHeld(
    fallback: { baseUrl: string; logoutEndpoint: string },
    acceptInvalid: boolean,
    timeoutMs?: number,
  ): Promise<void> {
    const made = sessionTarget
    sessionTarget = null
    const held: LoginState = { ...sanctum }
    Object.assign(sanctum, idleLoginState())
    const baseUrl = made ? made.baseUrl : fallback.baseUrl
    const endpoint = made ? sanctumLoginSettings(made.auth).logoutEndpoint : fallback.logoutEndpoint
    const origin = cookieOrigin(baseUrl)
    if (origin !== null && held.status === 'authenticated') noteSession(origin, false)
    return sanctumLogout(held, baseUrl, endpoint, acceptInvalid, timeoutMs)
  }

  // Ends the session held (where it was made; at the target's logout endpoint when nothing
  // says where that was); only resets when none is held.
  function logout(target: LoginTarget = activeTarget.value): Promise<void> {
    return logoutHeld(
      { baseUrl: target.baseUrl, logoutEndpoint: sanctumLoginSettings(target.auth).logoutEndpoint },
      acceptInvalidCerts(),
    )
  }

  // Leaving a project: a session held is logged out where it was made, whatever the
  // authentication of the project left or of the one coming (a session made under an
  // environment's own authentication counts too), and the acquired bearer token is dropped.
  // Where nothing says where the session was made, the project's own base URL and logout
  // endpoint stand in, when its authentication is the session-cookie kind.
  function leaveProject(left: { base_url: string; settings: string } | null): void {
    clear('bearer')
    let settings = null
    if (left) {
      try {
        parseSettingsText(left.settings)
        settings = readSettings(left.settings)
      } catch (failure) {
        logger.warn('project', 'Sanctum logout failed during project switch', failure)
      }
    }
    const fallback =
      left && settings?.auth.type === 'sanctum'
        ? {
            baseUrl: left.base_url,
            logoutEndpoint: sanctumLoginSettings(settings.auth).logoutEndpoint,
          }
        : null
    if (!fallback && !sessionTarget) {
      clear('sanctum')
      return
    }
    void logoutHeld(
      fallback ?? { baseUrl: '', logoutEndpoint: '' },
      settings?.accept_invalid_certificates === true,
    )
  }

  // Ends the session for good: a held session is logged out where it was made, then the host
  // forgets the cookies of every origin the project sends to, since the session cookie would
  // otherwise outlive the login state, also across a restart. Never fails.
  async function endSession(session: ProjectSession): Promise<void> {
    const madeAt = sessionTarget ? cookieOrigin(sessionTarget.baseUrl) : null
    await logoutHeld(session, session.acceptInvalidCerts, session.timeoutMs)
    const origins =
      madeAt === null || session.cookieOrigins.includes(madeAt)
        ? session.cookieOrigins
        : [...session.cookieOrigins, madeAt]
    for (const origin of origins) {
      try {
        await clearCookies(origin)
      } catch (failure) {
        logger.warn('request', `Failed to clear the cookies of ${origin}`, failure)
      }
    }
  }

  // The login fields or URL of the environment a token was acquired for changed (an edit in the
  // settings, saved): no environment logs in as that user any more, so the token goes, and the
  // cards say so.
  watch(
    () =>
      project.environments.map((environment) =>
        bearerIdentity({
          baseUrl: environment.url,
          auth: effectiveAuth(environment, project.parsedSettings.auth),
        }),
      ),
    (identities) => {
      if (bearerMadeWith !== null && !identities.includes(bearerMadeWith)) clear('bearer')
    },
  )

  // After a restart, or on coming to a project or environment: a session that a login made at
  // the active environment's origin, whose cookie the host still keeps, is the session held. The
  // card then says so and offers Logout, which logs out there; the XSRF token comes from its
  // cookie. A probe that ends after a login or logout began leaves the state to those.
  let probe = 0
  async function recogniseKeptSession(): Promise<void> {
    const mine = ++probe
    const target = activeTarget.value
    const origin = cookieOrigin(target.baseUrl)
    if (!project.activeProject || target.auth.type !== 'sanctum' || origin === null) return
    if (sanctum.status !== 'idle' || !sessionNoted(origin)) return
    let header = ''
    try {
      header = await cookieHeader(target.baseUrl)
    } catch (failure) {
      logger.warn('request', 'Failed to read the kept cookies', failure)
      return
    }
    if (mine !== probe || sanctum.status !== 'idle' || sessionTarget !== null) return
    const cookies = cookiePairs(header)
    if (!cookies.some(([name]) => name !== 'XSRF-TOKEN')) return
    const xsrf = cookies.find(([name]) => name === 'XSRF-TOKEN')?.[1]
    let token: string | null = null
    try {
      token = xsrf ? decodeURIComponent(xsrf) : null
    } catch {
      token = null
    }
    Object.assign(sanctum, {
      status: 'authenticated',
      error: null,
      token,
      origin: originOf(target.baseUrl),
    })
    sessionTarget = target
  }

  watch(
    () => [project.activeProject?.id, activeTarget.value.baseUrl, activeTarget.value.auth.type],
    () => void recogniseKeptSession(),
    { immediate: true },
  )

  project.onChange((change) => {
    if (change.kind === 'leaving') leaveProject(change.project)
    // Another environment: both logins start over there. The session held is logged out
    // where it was made first, or it would stay valid at the application behind a card that
    // says "Not authenticated".
    else if (change.kind === 'switchingEnvironment') {
      clear('bearer')
      void logout()
    }
  })

  return { bearer, sanctum, activeTarget, tokenFor, clear, login, logout, endSession }
})
