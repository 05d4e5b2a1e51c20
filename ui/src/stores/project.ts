// The interface's project state: the known projects, the active one with its stored routes and
// its environments, and the progress and error texts of opening and scanning. It is the one path
// by which the page reads and writes a project's settings document. The stores that build on it
// (the route view, the request, the logins) import it; it imports none of them and tells them
// instead, through `onChange`, when a project is left (a rescan leaves it too) or another
// environment chosen.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef, watch } from 'vue'
import {
  checkDockerAvailable,
  openProject as openProjectCommand,
  scanProject,
} from '../host/commands'
import { getProjects, getRoutes, insertProject, routeKey, storeScannedRoutes } from '../db'
import type { ProjectRow, RouteRow, ScannedRouteRecord } from '../db'
import { createAnnouncer } from '../services/announcer'
import type { DockerConfig, Environment, ProjectSettings } from '../services/constants'
import { errorMessage, logger } from '../services/logger'
import {
  activeEnvironment as activeEnvironmentOf,
  environmentList,
  readSettings,
} from '../services/settings/settings'
import type { SettingsPatch } from '../services/settings/settings'
import {
  deleteProjectWithSecrets,
  loadProjectSettings,
  writeDerivedPatch,
  writeSettingsPatch,
} from '../services/settings/settingsStore'
import { pruneKeys } from '../services/routes/routeGrouping'
import { redactUrl } from '../services/request/redaction'
import { useConfirmStore } from './confirm'

// What the project store tells the stores built on it, before it acts on it.
export type ProjectChange =
  // Another project (or none) is about to become active; `project` is the one being left.
  // `rescan`: the folder opened is the active project's own, whose routes come back.
  | { kind: 'leaving'; project: ProjectRow | null; rescan: boolean }
  // The user chose another environment.
  | { kind: 'switchingEnvironment' }

export const MESSAGE_TIMEOUT_MS = 15000
export const NOT_LARAVEL =
  'You are trying to load a project that is not Laravel. Please make sure you load a valid Laravel project above the Laravel 9 version.'
export const NO_VENDOR =
  'Dependencies not installed. Run `composer install` in your project directory.'
const DOCKER_DEFAULTS: DockerConfig = {
  enabled: false,
  container_name: '',
  working_dir: '/var/www/html',
}

function dockerConfigOf(settings: ProjectSettings): DockerConfig | null {
  const docker = settings.docker
  return docker && docker.enabled === true && docker.container_name ? docker : null
}

function nowText(): string {
  return new Date().toISOString().replace('T', ' ').slice(0, 19)
}

export const useProjectStore = defineStore('project', () => {
  const confirm = useConfirmStore()
  const projects = ref<ProjectRow[]>([])
  const activeProject = ref<ProjectRow | null>(null)
  // Thousands of rows are only ever replaced whole, so they are not made deeply reactive.
  const routes = shallowRef<RouteRow[]>([])
  const scanning = ref(false)
  const scanProgress = ref('')
  const scanErrors = ref<string[]>([])
  const error = ref<string | null>(null)
  const pendingSettingsTab = ref<string | null>(null)

  const parsedSettings = computed(() => readSettings(activeProject.value?.settings))
  const environments = computed<Environment[]>(() =>
    environmentList(parsedSettings.value, activeProject.value?.base_url),
  )
  const activeEnvironment = computed<Environment>(() =>
    activeEnvironmentOf(parsedSettings.value, activeProject.value?.base_url),
  )

  const changes = createAnnouncer<ProjectChange>()

  // Routes belong to the project they were loaded for: the moment another project becomes
  // active they go, whether or not its own routes can be loaded.
  watch(
    () => activeProject.value?.id,
    (id, before) => {
      if (id !== before) routes.value = []
    },
    { flush: 'sync' },
  )

  let errorTimer: ReturnType<typeof setTimeout> | undefined
  let scanErrorsTimer: ReturnType<typeof setTimeout> | undefined

  function setError(text: string | null): void {
    clearTimeout(errorTimer)
    error.value = text
    if (text !== null) errorTimer = setTimeout(() => (error.value = null), MESSAGE_TIMEOUT_MS)
  }

  function setScanErrors(list: string[]): void {
    clearTimeout(scanErrorsTimer)
    scanErrors.value = list
    if (list.length > 0)
      scanErrorsTimer = setTimeout(() => (scanErrors.value = []), MESSAGE_TIMEOUT_MS)
  }

  // For the views: an action that the store lets fail reaches the user and the log.
  async function reportFailure(what: string, action: () => Promise<unknown>): Promise<void> {
    try {
      await action()
    } catch (failure) {
      logger.error('app', what, failure)
      setError(errorMessage(failure))
    }
  }

  async function loadProjects(): Promise<void> {
    try {
      projects.value = await getProjects()
      logger.info('project', `Loaded ${projects.value.length} project(s) from database`)
    } catch (failure) {
      logger.error('project', 'Failed to load projects from database', failure)
      setError(errorMessage(failure))
    }
  }

  // The settings of the stored project at `path`, or the defaults for a folder never opened.
  // Opening a folder must never borrow the Docker container of the project open before it.
  async function settingsForPath(
    path: string,
  ): Promise<{ project: ProjectRow | null; settings: ProjectSettings }> {
    if (activeProject.value?.path === path)
      return { project: activeProject.value, settings: parsedSettings.value }
    const project = projects.value.find((row) => row.path === path) ?? null
    if (!project) return { project: null, settings: readSettings('{}') }
    return { project, settings: readSettings(await loadProjectSettings(project.id)) }
  }

  function leaveActiveProject(opening: string | null = null): void {
    const left = activeProject.value
    changes.announce({
      kind: 'leaving',
      project: left,
      rescan: left !== null && left.path === opening,
    })
  }

  async function openProject(path: string): Promise<void> {
    leaveActiveProject(path)
    scanning.value = true
    scanProgress.value = 'Validating project...'
    setError(null)
    setScanErrors([])
    logger.info('project', `Opening project: ${path}`)
    let target: { project: ProjectRow | null; settings: ProjectSettings } = {
      project: null,
      settings: readSettings('{}'),
    }
    let id: number
    try {
      target = await settingsForPath(path)
      const result = await openProjectCommand(path, dockerConfigOf(target.settings))
      if (!result.is_laravel) {
        scanning.value = false
        logger.warn('project', `Not a Laravel project: ${path}`)
        setError(NOT_LARAVEL)
        return
      }
      if (!result.has_vendor) {
        scanning.value = false
        logger.warn('project', `Missing vendor directory: ${path} — composer install required`)
        setError(NO_VENDOR)
        return
      }
      scanProgress.value = 'Saving project...'
      id = await insertProject(result.project.name, result.project.path, result.base_url)
      const now = nowText()
      const row: ProjectRow = {
        id,
        name: result.project.name,
        path: result.project.path,
        base_url: result.base_url,
        auth_token_ref: null,
        settings: '{}',
        created_at: now,
        updated_at: now,
      }
      projects.value = await getProjects()
      if (projects.value.some((project) => project.id === id))
        row.settings = (await loadProjectSettings(id)) || '{}'
      activeProject.value = row
    } catch (failure) {
      logger.error('project', `Failed to open project: ${errorMessage(failure)}`, failure)
      scanning.value = false
      await offerDocker(errorMessage(failure), target.project, target.settings)
      return
    }
    await scanRoutes(path, id)
  }

  async function scanRoutes(path: string, projectId?: number): Promise<void> {
    const id = projectId ?? activeProject.value?.id
    if (id === undefined) return
    scanning.value = true
    scanProgress.value = 'Scanning routes...'
    setScanErrors([])
    const target =
      activeProject.value?.id === id
        ? { project: activeProject.value, settings: parsedSettings.value }
        : await settingsForPath(path)
    try {
      const result = await scanProject(path, dockerConfigOf(target.settings))
      scanProgress.value = 'Saving routes...'
      const errors = Array.isArray(result.errors) ? result.errors : []
      logger.info(
        'scanner',
        `Scan complete: ${result.routes.length} routes, ${errors.length} errors`,
      )
      if (activeProject.value?.id === id) {
        await storeWithPruning(id, result.routes)
        routes.value = await getRoutes(id)
      } else {
        await storeScannedRoutes(id, result.routes)
      }
      scanning.value = false
      scanProgress.value = ''
      setScanErrors(errors)
    } catch (failure) {
      logger.error('scanner', 'Route scan failed', failure)
      await showStoredRoutes(id)
      scanning.value = false
      await offerDocker(errorMessage(failure), target.project, target.settings)
    }
  }

  // The routes, the stale rows and the exclusions and favourites the scan no longer returned
  // go in one transaction, in the settings document's write order.
  async function storeWithPruning(id: number, scanned: ScannedRouteRecord[]): Promise<void> {
    const returned = new Set(scanned.map(routeKey))
    const project = activeProject.value
    const text = await writeDerivedPatch(
      id,
      () => (activeProject.value?.id === id ? activeProject.value.settings : project?.settings),
      (settings) => {
        const patch: SettingsPatch = {}
        const excluded = pruneKeys(settings.excluded_routes, returned)
        if (excluded) patch.excluded_routes = excluded
        const favorites = pruneKeys(settings.favorite_routes, returned)
        if (favorites) patch.favorite_routes = favorites
        return excluded || favorites ? patch : null
      },
      async (storedText) => {
        await storeScannedRoutes(id, scanned, storedText)
      },
    )
    if (text !== null && activeProject.value?.id === id)
      activeProject.value = { ...activeProject.value, settings: text }
  }

  // A failed scan leaves what an earlier scan stored for the project, if anything.
  async function showStoredRoutes(id: number): Promise<void> {
    if (activeProject.value?.id !== id) return
    try {
      const stored = await getRoutes(id)
      if (activeProject.value?.id === id) routes.value = stored
    } catch (failure) {
      logger.error('project', 'Failed to load stored routes after a failed scan', failure)
      if (activeProject.value?.id === id) routes.value = []
    }
  }

  // After a failed open or scan: where PHP is missing, running Artisan in a container may help.
  async function offerDocker(
    text: string,
    project: ProjectRow | null,
    settings: ProjectSettings,
  ): Promise<void> {
    if (settings.docker?.enabled === true) {
      setError(text)
      return
    }
    try {
      if (await checkDockerAvailable()) {
        const yes = await confirm.ask(
          'PHP is not available locally. Would you like to use a Docker container instead?',
          { title: 'Use Docker?', confirm: 'Yes, use Docker', cancel: 'No' },
        )
        if (yes) {
          // Only the project the failure was about takes the container settings.
          if (project && activeProject.value?.id === project.id) {
            await updateSettings({ docker: { ...DOCKER_DEFAULTS, enabled: true } })
          }
          pendingSettingsTab.value = 'docker'
          setError(null)
          return
        }
      }
    } catch (failure) {
      logger.warn('project', 'Docker availability check failed', failure)
    }
    setError(text)
  }

  async function selectProject(project: ProjectRow): Promise<void> {
    leaveActiveProject()
    logger.info('project', `Switching to project: ${project.name} (id=${project.id})`)
    activeProject.value = project
    scanning.value = true
    scanProgress.value = 'Loading routes...'
    try {
      // The stored document may have changed behind the page's back (a background sync).
      const settings = await loadProjectSettings(project.id)
      if (activeProject.value?.id === project.id) activeProject.value = { ...project, settings }
      routes.value = await getRoutes(project.id)
      scanning.value = false
      scanProgress.value = ''
    } catch (failure) {
      scanning.value = false
      logger.error('project', `Failed to load routes for project: ${project.name}`, failure)
      setError(errorMessage(failure))
    }
  }

  async function removeProject(id: number): Promise<void> {
    const known = projects.value.find((project) => project.id === id)
    logger.info('project', `Removing project: ${known ? known.name : id}`)
    const wasActive = activeProject.value?.id === id
    if (wasActive) leaveActiveProject()
    await deleteProjectWithSecrets(id)
    projects.value = await getProjects()
    if (wasActive) activeProject.value = null
  }

  async function rescan(): Promise<void> {
    if (!activeProject.value) return
    await openProject(activeProject.value.path)
  }

  async function disableDocker(): Promise<void> {
    await updateSettings({ docker: { ...DOCKER_DEFAULTS } })
    if (activeProject.value) await rescan()
  }

  // Writes go through the document's write queue; the text the page holds follows each one.
  async function updateSettings(patch: SettingsPatch): Promise<void> {
    const project = activeProject.value
    if (!project) return
    const id = project.id
    const text = await writeSettingsPatch(
      id,
      () => (activeProject.value?.id === id ? activeProject.value.settings : project.settings),
      patch,
    )
    if (activeProject.value?.id === id)
      activeProject.value = { ...activeProject.value, settings: text }
  }

  async function setEnvironment(index: number): Promise<void> {
    const list = environments.value
    if (!Number.isInteger(index) || index < 0 || index >= list.length) return
    logger.info(
      'project',
      `Switching environment to: ${list[index].name} (${redactUrl(list[index].url)})`,
    )
    changes.announce({ kind: 'switchingEnvironment' })
    await updateSettings({
      live_request: {
        environments: parsedSettings.value.live_request.environments,
        active_index: index,
      },
    })
  }

  return {
    projects,
    activeProject,
    routes,
    scanning,
    scanProgress,
    scanErrors,
    error,
    pendingSettingsTab,
    parsedSettings,
    environments,
    activeEnvironment,
    onChange: changes.listen,
    reportFailure,
    loadProjects,
    openProject,
    scanRoutes,
    selectProject,
    removeProject,
    rescan,
    disableDocker,
    updateSettings,
    setEnvironment,
  }
})
