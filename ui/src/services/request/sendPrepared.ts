// One send of a prepared request, from its first attempt to a response record or a failure
// text: the timer and Cancel, the automatic bearer login before a first send, one login and one
// retry after a 401 or 419, the body read, and the log line of every outcome. What the store
// shows of it is the store's own business: it is handed the outcome.
import type { BodyField } from '../../host/commands'
import { ABORTED_PREFIX, send, type HttpResponse, type RequestBody } from '../../host/http'
import { buildRequestHeaders, dropHeader, hasHeader, isBearerAuto, type HeaderMap } from './auth'
import type { AuthSettings } from '../constants'
import { errorMessage, logger } from '../logger'
import type { LoginKind, LoginTarget } from './logins'
import { redactText, redactUrl } from './redaction'
import { statusName } from './statusNames'
import { contentTypeOf } from '../response/responseBody'
import {
  bodyJson,
  buildBodyObject,
  buildMultipartParts,
  headerLines,
  sendsForm,
  sendsFieldsInQuery,
  type KeyValueRow,
  type StringMap,
} from './requestBuilding'
import {
  bodyReadMode,
  classifyFailure,
  decodeBody,
  responseHeaders,
  textBody,
  type ResponseRecord,
} from './sending'

// What one send goes out with, taken when it starts: a retry rebuilds its headers from these
// rows with the tokens of its own moment, but never picks up another route's values.
export interface PreparedRequest {
  method: string
  url: string
  // The URI of the route the URL was built from: the log masks its secret parameters' values.
  routeUri: string
  baseUrl: string
  headerRows: KeyValueRow[]
  bodyFields: BodyField[]
  bodyValues: StringMap
  // The fields the user set, even to nothing; the others are not sent.
  setFields: Readonly<Record<string, boolean>>
  fileValues: Record<string, File>
  sendAsObject: boolean
}

// The logins a send runs and the tokens they hold (the login store).
export interface SendLogins {
  tokenFor(kind: LoginKind, url: string): string | null
  login(kind: LoginKind, target: LoginTarget, signal?: AbortSignal): Promise<boolean>
}

// What a send reads of the page, each at the moment it needs it.
export interface SendContext {
  // The authentication requests carry now.
  auth(): AuthSettings
  // The active environment's URL, where the logins run; empty when there is none.
  environmentUrl(): string
  acceptInvalidCerts(): boolean
  timeoutMs(): number
  logins: SendLogins
}

export type SendOutcome =
  | { kind: 'response'; record: ResponseRecord }
  | { kind: 'failure'; sendError: string }
  // The login before the first attempt failed: its card shows why, the send shows nothing.
  | { kind: 'quiet' }

export interface SendHandle {
  outcome: Promise<SendOutcome>
  // Cancel: ends the send with the cancellation text unless it has ended already.
  abort(): void
}

// The header map of a request as prepared, with the tokens held for its origin.
export function requestHeaders(
  request: Pick<PreparedRequest, 'headerRows' | 'baseUrl' | 'url'>,
  auth: AuthSettings,
  logins: Pick<SendLogins, 'tokenFor'>,
): HeaderMap {
  return buildRequestHeaders(request.headerRows, request.baseUrl, auth, {
    bearerToken: logins.tokenFor('bearer', request.url),
    xsrfToken: logins.tokenFor('sanctum', request.url),
  })
}

async function requestBody(prepared: PreparedRequest, map: HeaderMap): Promise<RequestBody | null> {
  if (sendsFieldsInQuery(prepared.method)) return null
  if (sendsForm(prepared.method, prepared.bodyFields)) {
    dropHeader(map, 'content-type')
    return {
      kind: 'multipart',
      parts: await buildMultipartParts(
        prepared.bodyValues,
        prepared.fileValues,
        prepared.sendAsObject,
        prepared.setFields,
      ),
    }
  }
  return {
    kind: 'text',
    text: bodyJson(
      buildBodyObject(
        prepared.bodyValues,
        prepared.bodyFields,
        prepared.sendAsObject,
        prepared.setFields,
      ),
    ),
  }
}

export function sendPrepared(prepared: PreparedRequest, context: SendContext): SendHandle {
  const { logins } = context
  let controller = new AbortController()
  let timer: ReturnType<typeof setTimeout> | undefined
  let timedOut = false
  let done = false

  // A new abort handle and a new timer that fires it.
  function arm(): void {
    clearTimeout(timer)
    const current = new AbortController()
    controller = current
    timedOut = false
    timer = setTimeout(() => {
      timedOut = true
      current.abort()
    }, context.timeoutMs())
  }

  function finish(): void {
    clearTimeout(timer)
    done = true
  }

  // After a 401 or 419 of a first attempt: one login under a fresh abort handle and timer, so
  // that a login endpoint that never answers still ends with the send's timeout or Cancel.
  async function loginForRetry(
    auth: AuthSettings,
    status: number,
  ): Promise<'retry' | 'keep' | 'interrupted'> {
    const sanctum = auth.type === 'sanctum'
    const bearer = isBearerAuto(auth) && status === 401
    if (!sanctum && !bearer) return 'keep'
    const environmentUrl = context.environmentUrl()
    if (environmentUrl === '') {
      logger.warn(
        'request',
        sanctum
          ? 'Sanctum retry skipped: no active environment URL'
          : 'Bearer auto-retry skipped: no active environment URL',
      )
      return 'keep'
    }
    arm()
    const ok = await logins.login(
      sanctum ? 'sanctum' : 'bearer',
      { baseUrl: environmentUrl, auth },
      controller.signal,
    )
    if (ok) return 'retry'
    if (controller.signal.aborted) return 'interrupted'
    clearTimeout(timer)
    return 'keep'
  }

  async function attempt(isRetry: boolean): Promise<SendOutcome> {
    const acceptInvalidCerts = context.acceptInvalidCerts()
    let head: HttpResponse | null = null
    const interrupted = () => controller.signal.aborted
    try {
      let auth = context.auth()
      const map = requestHeaders(prepared, auth, logins)
      const body = await requestBody(prepared, map)

      const environmentUrl = context.environmentUrl()
      if (
        isBearerAuto(auth) &&
        logins.tokenFor('bearer', prepared.url) === null &&
        environmentUrl !== ''
      ) {
        const ok = await logins.login(
          'bearer',
          { baseUrl: environmentUrl, auth },
          controller.signal,
        )
        if (!ok) {
          if (interrupted()) throw ABORTED_PREFIX
          finish()
          return { kind: 'quiet' }
        }
        const token = logins.tokenFor('bearer', prepared.url)
        if (token && !hasHeader(map, 'authorization')) map.set('Authorization', `Bearer ${token}`)
      }

      const started = performance.now()
      head = await send(
        {
          method: prepared.method,
          url: prepared.url,
          headers: headerLines(map),
          body,
          acceptInvalidCerts,
        },
        controller.signal,
      )
      clearTimeout(timer)
      const time = Math.round(performance.now() - started)

      if (!isRetry && (head.status === 401 || head.status === 419)) {
        auth = context.auth()
        const retry = await loginForRetry(auth, head.status)
        if (retry === 'retry') {
          await head.release()
          return await attempt(true)
        }
        if (retry === 'interrupted') throw ABORTED_PREFIX
      }

      const received = responseHeaders(head.headers)
      // The content type as the response view reads it.
      const contentType = contentTypeOf({ headers: received })
      const read =
        bodyReadMode(contentType) === 'text'
          ? await head.utf8(controller.signal)
          : await head.bytes(controller.signal)
      const {
        body: text,
        size,
        binary,
        undecodable,
      } = typeof read === 'string' ? textBody(read) : decodeBody(read, contentType)
      const record: ResponseRecord = {
        status: head.status,
        statusText: statusName(head.status, head.statusText),
        headers: received,
        body: text,
        time,
        size,
        cookies: [...head.setCookies],
        ...(binary ? { binary } : {}),
        ...(undecodable ? { undecodable } : {}),
      }
      finish()
      logger.info('request', `Response ${record.status} ${record.statusText} (${time}ms, ${size}B)`)
      return { kind: 'response', record }
    } catch (failure) {
      void head?.release()
      finish()
      const text = errorMessage(failure)
      const cause =
        failure instanceof Error && failure.cause !== undefined
          ? errorMessage(failure.cause)
          : undefined
      const outcome = classifyFailure({
        text,
        timedOut,
        method: prepared.method,
        displayUrl: prepared.url,
        routeUri: prepared.routeUri,
        cause,
      })
      const attached = outcome.attach ? redactText(text, prepared.routeUri) : undefined
      if (outcome.level === 'WARN') logger.warn('request', outcome.message, attached)
      else logger.error('request', outcome.message, attached)
      return { kind: 'failure', sendError: outcome.sendError }
    }
  }

  logger.info('request', `Sending ${prepared.method} ${redactUrl(prepared.url, prepared.routeUri)}`)
  arm()
  return {
    outcome: attempt(false),
    abort() {
      if (done) return
      clearTimeout(timer)
      controller.abort()
    },
  }
}
