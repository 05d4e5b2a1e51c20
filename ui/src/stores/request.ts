// The request builder's state: the route being edited with its method, URL, parameter and
// body values, files, header and query rows; the last response or failure; what every route
// visited showed; and the request state stored per route so that it comes back in later runs.
// A send starts here (safety confirmation, required fields) and runs in `sendPrepared`; its
// outcome is shown for its route, or kept for it while another route is shown.
import { defineStore } from 'pinia'
import { computed, reactive, ref, shallowRef, watch, type Ref } from 'vue'
import { getSavedRequest, upsertSavedRequest, type RouteRow, type SavedRequestRow } from '../db'
import type { BodyField } from '../host/commands'
import { cookieHeader } from '../host/http'
import { dropHeader } from '../services/request/auth'
import { ChosenFilePaths } from '../services/request/chosenFiles'
import { buildCurlCommand } from '../services/request/curl'
import { requestTimeoutMs } from '../services/settings/generalSettings'
import { logger } from '../services/logger'
import {
  bodyJson,
  buildBodyObject,
  buildUrl,
  hasFileField,
  hasNestedFields,
  invalidNumberFields,
  invalidNumbersText,
  missingPathParameters,
  missingPathParametersText,
  missingRequiredFields,
  valuesToSend,
  sendsForm,
  queryString,
  sendsFieldsInQuery,
  toBracketKey,
  withQuery,
  type KeyValueRow,
  type StringMap,
} from '../services/request/requestBuilding'
import {
  requestHeaders,
  sendPrepared,
  type PreparedRequest,
  type SendContext,
  type SendHandle,
} from '../services/request/sendPrepared'
import type { ResponseRecord } from '../services/request/sending'
import {
  bodyFieldsOf,
  parameterNamesOf,
  reconcileDraft,
  type RouteDraft,
} from '../services/routes/routeDrafts'
import { useLoginStore } from './login'
import { useProjectStore } from './project'
import { useToastStore } from './toast'

export type EditorTab = 'attributes' | 'headers'

export const REQUIRED_FIELDS_TOAST = 'Fill in all required fields before sending.'

// A method that sends no body gets no Content-Type: a type labels a body, and one that the
// user never typed would go out with none.
export function defaultHeaderRows(withFile: boolean, method = 'POST'): KeyValueRow[] {
  const accept = { key: 'Accept', value: 'application/json', enabled: true }
  if (sendsFieldsInQuery(method)) return [accept]
  return [
    {
      key: 'Content-Type',
      value: withFile ? 'multipart/form-data' : 'application/json',
      enabled: true,
    },
    accept,
  ]
}

// A stored JSON text read leniently: anything unreadable, or of another shape, is the default.
function readJson<T>(
  text: string | null | undefined,
  fallback: T,
  shape: (value: unknown) => boolean,
): T {
  if (!text) return fallback
  try {
    const value: unknown = JSON.parse(text)
    return shape(value) ? (value as T) : fallback
  } catch {
    return fallback
  }
}
const isObject = (value: unknown) =>
  typeof value === 'object' && value !== null && !Array.isArray(value)
const isList = (value: unknown) => Array.isArray(value)

function rowsOf(value: unknown): KeyValueRow[] {
  if (!Array.isArray(value)) return []
  return value
    .filter(isObject)
    .map((row) => row as Record<string, unknown>)
    .map((row) => ({
      key: String(row.key ?? ''),
      value: String(row.value ?? ''),
      enabled: row.enabled !== false,
    }))
}

function textMap(value: Record<string, unknown>): StringMap {
  const map: StringMap = {}
  for (const [key, entry] of Object.entries(value))
    map[key] = entry === null || entry === undefined ? '' : String(entry)
  return map
}

// What a route showed when the user left it: its answer or failure, and the base URL it was
// sent to.
interface Remembered {
  response: ResponseRecord | null
  sendError: string | null
  answeredAt: string
}

const copyRows = (rows: readonly KeyValueRow[]): KeyValueRow[] => rows.map((row) => ({ ...row }))

// The edits of a list of key/value rows (the headers, the query rows); an index past the end
// changes nothing.
function rowEdits(rows: Ref<KeyValueRow[]>) {
  return {
    set(index: number, key: string, value: string): void {
      const row = rows.value[index]
      if (row) rows.value[index] = { key, value, enabled: row.enabled }
    },
    toggle(index: number): void {
      const row = rows.value[index]
      if (row) row.enabled = !row.enabled
    },
    add(): void {
      rows.value.push({ key: '', value: '', enabled: true })
    },
    remove(index: number): void {
      rows.value.splice(index, 1)
    },
  }
}

export const useRequestStore = defineStore('request', () => {
  const project = useProjectStore()
  const login = useLoginStore()
  const toast = useToastStore()
  const selectedRoute = shallowRef<RouteRow | null>(null)
  const method = ref('GET')
  const url = ref('')
  const baseUrl = ref('')
  const activeTab = ref<EditorTab>('attributes')
  const headers = ref<KeyValueRow[]>(defaultHeaderRows(false))
  const parameters = ref<StringMap>({})
  const bodyFields = shallowRef<BodyField[]>([])
  const bodyValues = ref<StringMap>({})
  // The fields the user set, to a value or to nothing; a field nobody touched is not sent.
  const setFields = ref<Record<string, boolean>>({})
  // Files are kept as they are: a reactive wrapper would break their reading methods.
  const fileValues = shallowRef<Record<string, File>>({})
  const sendBodyAsObject = ref(false)
  const queryParams = ref<KeyValueRow[]>([])
  const queryFieldEnabled = ref<Record<string, boolean>>({})
  const response = shallowRef<ResponseRecord | null>(null)
  const sending = ref(false)
  // The last send was refused at its safety confirmation (cancelled, or its time ran out): what
  // the response view shows, if anything, is the answer of an earlier send.
  const notSent = ref(false)
  const sendError = ref<string | null>(null)
  const safetyConfirm = reactive({ show: false, environment: '', url: '' })
  let pendingConfirm: ((answer: boolean) => void) | null = null

  // What each route showed when the user left it, by route id; lives for the page.
  const responseCache = new Map<number, Remembered>()
  // What the user typed for each route visited and has not sent, by route id; lives while
  // the project is open, a rescan included.
  const drafts = new Map<number, RouteDraft>()
  // The base URL the answer shown was sent to: once the request points elsewhere (another
  // environment, a reset), the answer is marked as one of an earlier send.
  const answeredAt = ref('')

  const displayUrl = computed(() =>
    withQuery(
      url.value,
      queryString({
        method: method.value,
        bodyFields: bodyFields.value,
        bodyValues: bodyValues.value,
        setFields: setFields.value,
        queryFieldEnabled: queryFieldEnabled.value,
        queryParams: queryParams.value,
      }),
    ),
  )
  const hasNestedBodyFields = computed(() => hasNestedFields(bodyFields.value))
  const fromEarlierSend = computed(
    () =>
      (response.value !== null || sendError.value !== null) && answeredAt.value !== baseUrl.value,
  )

  // Each selection and deselection takes a new number; a selection whose saved row arrives
  // after a newer one began is dropped.
  let selection = 0

  function currentDraft(): RouteDraft {
    return {
      parameters: { ...parameters.value },
      bodyValues: { ...bodyValues.value },
      setFields: { ...setFields.value },
      fileValues: { ...fileValues.value },
      queryParams: copyRows(queryParams.value),
      queryFieldEnabled: { ...queryFieldEnabled.value },
      sendBodyAsObject: sendBodyAsObject.value,
      headers: copyRows(headers.value),
    }
  }

  function applyDraft(draft: RouteDraft): void {
    parameters.value = { ...draft.parameters }
    bodyValues.value = { ...draft.bodyValues }
    setFields.value = { ...draft.setFields }
    fileValues.value = { ...draft.fileValues }
    queryParams.value = copyRows(draft.queryParams)
    queryFieldEnabled.value = { ...draft.queryFieldEnabled }
    sendBodyAsObject.value = draft.sendBodyAsObject
    headers.value = copyRows(draft.headers)
  }

  function remember(): void {
    const route = selectedRoute.value
    if (route) {
      responseCache.set(route.id, {
        response: response.value,
        sendError: sendError.value,
        answeredAt: answeredAt.value,
      })
      drafts.set(route.id, currentDraft())
    }
  }

  function rebuildUrl(): void {
    const route = selectedRoute.value
    if (route) url.value = buildUrl(baseUrl.value, route.uri, parameters.value)
  }

  // The draft a route starts from when the user has typed nothing for it yet: its saved
  // request state, or the defaults.
  async function savedDraft(route: RouteRow): Promise<RouteDraft> {
    const fields = bodyFieldsOf(route)
    const params: StringMap = {}
    for (const name of parameterNamesOf(route)) params[name] = ''
    const values: StringMap = {}
    for (const field of fields) values[field.name] = ''
    const defaults = defaultHeaderRows(hasFileField(fields), route.method)

    let row: SavedRequestRow | null = null
    try {
      row = await getSavedRequest(route.id)
    } catch (failure) {
      logger.error('db', 'Failed to load request state', failure)
    }
    if (!row) {
      return {
        parameters: params,
        bodyValues: values,
        setFields: {},
        fileValues: {},
        queryParams: [],
        queryFieldEnabled: {},
        sendBodyAsObject: hasNestedFields(fields),
        headers: defaults,
      }
    }
    Object.assign(params, textMap(readJson(row.parameters_values, {}, isObject)))
    Object.assign(values, textMap(readJson(row.body_values, {}, isObject)))
    const stored = rowsOf(readJson(row.headers_ref, [], isList))
    return {
      parameters: params,
      bodyValues: values,
      setFields: {},
      fileValues: {},
      queryParams: rowsOf(readJson(row.query_values, [], isList)),
      queryFieldEnabled: readJson<Record<string, boolean>>(row.query_field_enabled, {}, isObject),
      sendBodyAsObject: Number(row.send_as_object) === 1,
      headers: stored.length > 0 ? stored : defaults,
    }
  }

  async function selectRoute(route: RouteRow, base: string): Promise<void> {
    const mine = ++selection
    remember()
    const kept = drafts.get(route.id)
    const draft = kept ? reconcileDraft(kept, route) : await savedDraft(route)
    if (mine !== selection) return

    selectedRoute.value = route
    method.value = route.method
    baseUrl.value = base
    applyDraft(draft)
    url.value = buildUrl(base, route.uri, parameters.value)
    activeTab.value = 'attributes'
    bodyFields.value = bodyFieldsOf(route)
    sending.value = false
    notSent.value = false

    const remembered = responseCache.get(route.id)
    response.value = remembered?.response ?? null
    sendError.value = remembered?.sendError ?? null
    answeredAt.value = remembered?.answeredAt ?? base
  }

  function deselectRoute(): void {
    selection++
    remember()
    selectedRoute.value = null
    response.value = null
    sendError.value = null
    notSent.value = false
    url.value = ''
  }

  // Whatever moves the active environment's URL (a switch, a settings edit, another project),
  // the prepared request follows it.
  watch(
    () => project.activeEnvironment.url,
    (next) => {
      if (selectedRoute.value) updateBaseUrl(next)
    },
  )

  // The selection belongs to the project it was made in: the moment another project becomes
  // active it goes, whether or not that project's own routes can be loaded.
  watch(
    () => project.activeProject?.id,
    (id, before) => {
      if (id !== before) deselectRoute()
    },
    { flush: 'sync' },
  )

  // A project left takes what its routes showed, and what was typed for them, with it. The
  // route shown is put aside first, or its answer would be remembered again once the rest is
  // gone. A rescan forgets the answers of the other routes but keeps the route shown, with its
  // answer, until the routes arrive without it; and it keeps what was typed for every route
  // that comes back.
  project.onChange((change) => {
    if (change.kind !== 'leaving') return
    if (!change.rescan) {
      deselectRoute()
      drafts.clear()
    }
    responseCache.clear()
  })

  // The routes as they now are: what was typed for a route that is gone goes with it, and the
  // route shown takes its new record (its fields, parameters and the check of the required
  // ones) with what was typed for it.
  watch(
    () => project.routes,
    (routes) => {
      const byId = new Map(routes.map((row) => [row.id, row]))
      for (const id of [...drafts.keys()]) if (!byId.has(id)) drafts.delete(id)
      const route = selectedRoute.value
      if (!route) return
      const fresh = byId.get(route.id)
      if (!fresh) {
        deselectRoute()
        return
      }
      if (fresh === route) return
      applyDraft(reconcileDraft(currentDraft(), fresh))
      selectedRoute.value = fresh
      method.value = fresh.method
      bodyFields.value = bodyFieldsOf(fresh)
      rebuildUrl()
    },
  )

  function setActiveTab(tab: EditorTab): void {
    activeTab.value = tab
  }

  function setParameter(name: string, value: string): void {
    parameters.value[name] = value
    rebuildUrl()
  }

  // A value typed or chosen: the field is set from now on, also when the text is emptied, so
  // that a field can be sent empty on purpose (how a nullable column is cleared).
  function setBodyValue(name: string, value: string): void {
    bodyValues.value[name] = value
    setFields.value[name] = true
  }

  // Back to untouched: the field is not sent until it is set again.
  function unsetBodyValue(name: string): void {
    bodyValues.value[name] = ''
    delete setFields.value[name]
    if (fileValues.value[name]) {
      const files = { ...fileValues.value }
      delete files[name]
      fileValues.value = files
    }
  }

  // Where the files chosen in this run lie: a command line that uploads a file needs its path.
  const chosenPaths = new ChosenFilePaths()

  function noteChosenFiles(paths: readonly string[]): void {
    chosenPaths.note(paths)
  }

  function setFileValue(name: string, file: File | null): void {
    const files = { ...fileValues.value }
    if (file) {
      files[name] = file
      chosenPaths.claim(file)
    } else delete files[name]
    fileValues.value = files
    bodyValues.value[name] = file ? file.name : ''
    if (file) setFields.value[name] = true
    else delete setFields.value[name]
  }

  function setSendBodyAsObject(on: boolean): void {
    sendBodyAsObject.value = on
    if (selectedRoute.value) void saveCurrentRequest()
  }

  const headerRows = rowEdits(headers)
  const queryRows = rowEdits(queryParams)

  function toggleQueryField(name: string): void {
    queryFieldEnabled.value[name] = queryFieldEnabled.value[name] === false
  }

  function updateBaseUrl(base: string): void {
    baseUrl.value = base
    rebuildUrl()
  }

  async function saveCurrentRequest(): Promise<void> {
    const route = selectedRoute.value
    if (!route) return
    try {
      await upsertSavedRequest(
        route.id,
        JSON.stringify(parameters.value),
        JSON.stringify(bodyValues.value),
        JSON.stringify(
          queryParams.value.map(({ key, value, enabled }) => ({ key, value, enabled })),
        ),
        JSON.stringify(headers.value.map(({ key, value, enabled }) => ({ key, value, enabled }))),
        JSON.stringify(queryFieldEnabled.value),
        sendBodyAsObject.value ? 1 : 0,
      )
    } catch (failure) {
      logger.error('db', 'Failed to save request state', failure)
    }
  }

  // The request as a cURL command, with the cookies the host would send with it.
  async function curlCommand(): Promise<string> {
    const withFile = hasFileField(bodyFields.value)
    const map = requestHeaders(
      { headerRows: headers.value, baseUrl: baseUrl.value, url: displayUrl.value },
      login.activeTarget.auth,
      login,
    )
    // As with a send: the form's own type, with its boundary, is the one that goes.
    if (sendsForm(method.value, bodyFields.value)) dropHeader(map, 'content-type')
    const headerList = [...map].map(([key, value]) => ({ key, value }))
    const body =
      !sendsFieldsInQuery(method.value) && !withFile
        ? bodyJson(
            buildBodyObject(
              bodyValues.value,
              bodyFields.value,
              sendBodyAsObject.value,
              setFields.value,
            ),
            sendBodyAsObject.value ? 2 : undefined,
          )
        : null
    const nameOf = (name: string) =>
      withFile && sendBodyAsObject.value ? toBracketKey(name) : name
    const values: StringMap = {}
    const set: Record<string, boolean> = {}
    for (const [name, value] of Object.entries(valuesToSend(bodyValues.value, setFields.value))) {
      const file = fileValues.value[name]
      values[nameOf(name)] = file ? chosenPaths.pathOf(file) : value
      set[nameOf(name)] = true
    }
    let cookies = ''
    try {
      cookies = await cookieHeader(displayUrl.value)
    } catch (failure) {
      logger.warn('request', 'Failed to read the cookies for the cURL command', failure)
    }
    return buildCurlCommand({
      method: method.value,
      url: displayUrl.value,
      cookies,
      headers: headerList,
      body,
      hasFileFields: withFile,
      bodyValues: values,
      setFields: set,
      fileNames: new Set(Object.keys(fileValues.value).map(nameOf)),
    })
  }

  function askSafetyConfirm(environment: string, target: string): Promise<boolean> {
    return new Promise<boolean>((resolve) => {
      pendingConfirm = resolve
      safetyConfirm.show = true
      safetyConfirm.environment = environment
      safetyConfirm.url = target
    })
  }

  function resolveSafetyConfirm(answer: boolean): void {
    const resolve = pendingConfirm
    pendingConfirm = null
    safetyConfirm.show = false
    safetyConfirm.environment = ''
    safetyConfirm.url = ''
    resolve?.(answer)
  }

  // The most recent send: Cancel reaches it.
  let latest: SendHandle | null = null

  // What a send reads of the page, at the moment it reads it.
  const sendContext: SendContext = {
    auth: () => login.activeTarget.auth,
    environmentUrl: () => login.activeTarget.baseUrl,
    acceptInvalidCerts: () => project.parsedSettings.accept_invalid_certificates === true,
    timeoutMs: () => requestTimeoutMs(project.parsedSettings.request_timeout),
    logins: login,
  }

  function abortRequest(): void {
    latest?.abort()
  }

  // A result goes to the pane when its route is shown; otherwise into that route's memory,
  // never over the route now shown.
  function deliver(
    route: RouteRow,
    sentTo: string,
    result: { response: ResponseRecord | null; sendError: string | null },
  ): boolean {
    if (selectedRoute.value?.id === route.id) {
      response.value = result.response
      sendError.value = result.sendError
      answeredAt.value = sentTo
      return true
    }
    const remembered = responseCache.get(route.id)
    if (remembered) responseCache.set(route.id, { ...remembered, ...result, answeredAt: sentTo })
    return false
  }

  async function sendRequest(): Promise<void> {
    if (sending.value) return
    const environment = project.activeEnvironment
    if (environment.require_confirmation === true) {
      const asked = selectedRoute.value
      if (!(await askSafetyConfirm(environment.name, baseUrl.value))) {
        if (asked !== null && asked === selectedRoute.value) notSent.value = true
        return
      }
    }
    const route = selectedRoute.value
    if (!route || sending.value) return
    if (
      project.parsedSettings.enforce_required_fields === true &&
      missingRequiredFields(bodyFields.value, bodyValues.value, fileValues.value).length > 0
    ) {
      toast.show(REQUIRED_FIELDS_TOAST)
      return
    }
    // Nothing goes out with a placeholder for a path or text in a number field: either would
    // reach the application as something the user never gave.
    const unfilled = missingPathParameters(route.uri, parameters.value)
    const notNumbers = invalidNumberFields(bodyFields.value, bodyValues.value, setFields.value)
    if (unfilled.length > 0 || notNumbers.length > 0) {
      toast.show(
        unfilled.length > 0 ? missingPathParametersText(unfilled) : invalidNumbersText(notNumbers),
      )
      return
    }
    sending.value = true
    notSent.value = false
    sendError.value = null
    response.value = null
    const prepared: PreparedRequest = {
      method: method.value,
      url: displayUrl.value,
      routeUri: route.uri,
      baseUrl: baseUrl.value,
      headerRows: copyRows(headers.value),
      bodyFields: bodyFields.value,
      bodyValues: { ...bodyValues.value },
      setFields: { ...setFields.value },
      fileValues: { ...fileValues.value },
      sendAsObject: sendBodyAsObject.value,
    }
    const handle = sendPrepared(prepared, sendContext)
    latest = handle
    const outcome = await handle.outcome
    if (handle === latest) sending.value = false
    if (outcome.kind === 'quiet') return
    if (outcome.kind === 'failure') {
      deliver(route, prepared.baseUrl, { response: null, sendError: outcome.sendError })
      return
    }
    if (deliver(route, prepared.baseUrl, { response: outcome.record, sendError: null })) {
      responseCache.set(route.id, {
        response: outcome.record,
        sendError: null,
        answeredAt: prepared.baseUrl,
      })
      await saveCurrentRequest()
    } else {
      logger.info(
        'request',
        `Response received for route ${route.id} but user has navigated away; kept for that route, not saved`,
      )
    }
  }

  return {
    selectedRoute,
    method,
    url,
    baseUrl,
    activeTab,
    headers,
    parameters,
    bodyFields,
    bodyValues,
    setFields,
    fileValues,
    sendBodyAsObject,
    queryParams,
    queryFieldEnabled,
    response,
    sending,
    notSent,
    fromEarlierSend,
    sendError,
    safetyConfirm,
    displayUrl,
    hasNestedBodyFields,
    selectRoute,
    deselectRoute,
    setActiveTab,
    setParameter,
    setBodyValue,
    unsetBodyValue,
    setFileValue,
    noteChosenFiles,
    setSendBodyAsObject,
    setHeader: headerRows.set,
    toggleHeader: headerRows.toggle,
    addHeader: headerRows.add,
    removeHeader: headerRows.remove,
    addQueryParam: queryRows.add,
    setQueryParam: queryRows.set,
    toggleQueryParam: queryRows.toggle,
    removeQueryParam: queryRows.remove,
    toggleQueryField,
    sendRequest,
    abortRequest,
    curlCommand,
    resolveSafetyConfirm,
  }
})
