// The shared cache of the last project facts asked for (one per page, not per project). The
// facts carry the folder they were fetched for, and only the latest fetch may fill the cache:
// an answer that arrives after another project's fetch began is dropped, so no view shows or
// sends one project's facts for another.
import { reactive } from 'vue'
import { getProjectAbout, type DockerConfig, type ProjectAbout } from '../host/commands'
import { errorMessage, logger } from './logger'

export interface DockerSettings {
  enabled?: boolean
  container_name?: string
  working_dir?: string
}

export type { ProjectAbout }

export const projectAbout = reactive<{ loading: boolean; data: ProjectAbout | null; path: string | null }>({
  loading: false,
  data: null,
  path: null,
})

let latest = 0

// The held facts when they belong to the project at `projectPath`, else null.
export function projectAboutFor(projectPath: string | null | undefined): ProjectAbout | null {
  return projectPath !== null && projectPath !== undefined && projectAbout.path === projectPath ? projectAbout.data : null
}

export async function fetchProjectAbout(
  projectPath: string,
  docker: DockerSettings | null | undefined,
): Promise<void> {
  const ticket = ++latest
  projectAbout.loading = true
  let data: ProjectAbout | null
  try {
    data = await getProjectAbout(projectPath, docker?.enabled === true ? (docker as DockerConfig) : null)
  } catch (error) {
    logger.warn('app', `Failed to fetch project about info: ${errorMessage(error)}`)
    data = null
  }
  if (ticket !== latest) return
  projectAbout.data = data
  projectAbout.path = projectPath
  projectAbout.loading = false
}
