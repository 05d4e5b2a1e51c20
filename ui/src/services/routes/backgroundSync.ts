// Rescans one stored project and stores its routes without touching anything on screen: the
// command-line sync run and a second launch with the sync flag use it. It never throws.
import { scanProject, type DockerConfig } from '../../host/commands'
import { storeScannedRoutes } from '../../db'
import { errorMessage, logger } from '../logger'
import { isPlainObject, parseSettingsText } from '../settings/settings'
import {
  queueSettingsWrite,
  readStoredSettingsText,
  storeSettingsDocument,
} from '../settings/settingsStore'

const running = new Set<number>()

export async function syncProjectInBackground(path: string, projectId: number): Promise<void> {
  if (running.has(projectId)) return
  running.add(projectId)
  try {
    const stored = parseSettingsText(await readStoredSettingsText(projectId))
    const docker = stored.docker
    const dockerConfig = isPlainObject(docker) && docker.enabled === true ? docker : null
    const result = await scanProject(path, dockerConfig as DockerConfig | null)
    const keys = await storeScannedRoutes(projectId, result.routes)
    await pruneExcludedRoutes(projectId, new Set(keys))
    logger.info('hidden-sync', `Synced ${result.routes.length} routes for project ${projectId}`)
  } catch (error) {
    logger.error(
      'hidden-sync',
      `Failed to sync routes for project ${projectId}: ${errorMessage(error)}`,
    )
  } finally {
    running.delete(projectId)
  }
}

// Drops the excluded keys the scan no longer returned, on the raw stored document; every
// other key stays as stored. Favourites are left alone. The document is read again in its
// write turn, so a settings write queued before this one is not undone.
async function pruneExcludedRoutes(projectId: number, scanned: Set<string>): Promise<void> {
  await queueSettingsWrite(async () => {
    const stored = parseSettingsText(await readStoredSettingsText(projectId))
    const excluded = stored.excluded_routes
    if (!Array.isArray(excluded) || excluded.length === 0) return
    const kept = excluded.filter((key) => scanned.has(key))
    if (kept.length === excluded.length) return
    const pruned = { ...stored, excluded_routes: kept }
    await storeSettingsDocument(projectId, pruned, stored, (document) => JSON.stringify(document))
  })
}

export interface SyncRequest {
  sync: boolean
  path: string | null
}

// A second launch's argument list, program path first. Only separate elements count: a value
// joined to its flag with "=" is not recognised.
export function parseSyncArgs(args: string[]): SyncRequest {
  const sync = args.some((arg) => arg === '--sync' || arg === '-s')
  const valueAfter = (flag: string): string | null | undefined => {
    const index = args.indexOf(flag)
    if (index < 0) return undefined
    return index + 1 < args.length ? args[index + 1] : null
  }
  const long = valueAfter('--path')
  const path = long !== undefined ? long : (valueAfter('-p') ?? null)
  return { sync, path }
}
