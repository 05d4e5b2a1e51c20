// The shared cache of the last project facts asked for (one per page, not per project).
import { reactive } from 'vue'
import { getProjectAbout, type DockerConfig, type ProjectAbout } from '../host/commands'
import { errorMessage, logger } from './logger'

export interface DockerSettings {
  enabled?: boolean
  container_name?: string
  working_dir?: string
}

export type { ProjectAbout }

export const projectAbout = reactive<{ loading: boolean; data: ProjectAbout | null }>({
  loading: false,
  data: null,
})

export async function fetchProjectAbout(
  projectPath: string,
  docker: DockerSettings | null | undefined,
): Promise<void> {
  projectAbout.loading = true
  try {
    projectAbout.data = await getProjectAbout(
      projectPath,
      docker?.enabled === true ? (docker as DockerConfig) : null,
    )
  } catch (error) {
    logger.warn('app', `Failed to fetch project about info: ${errorMessage(error)}`)
    projectAbout.data = null
  } finally {
    projectAbout.loading = false
  }
}
