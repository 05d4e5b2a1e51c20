// The shared cache of the last project facts asked for (one per page, not per project).
import { reactive } from 'vue'
import { invoke } from '../host/bridge'
import { errorMessage, logger } from './logger'

export interface DockerSettings {
  enabled?: boolean
  container_name?: string
  working_dir?: string
}

export type ProjectAbout = Record<string, unknown>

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
    projectAbout.data = await invoke<ProjectAbout>('get_project_about', {
      projectPath,
      dockerConfig: docker?.enabled === true ? docker : null,
    })
  } catch (error) {
    logger.warn('app', `Failed to fetch project about info: ${errorMessage(error)}`)
    projectAbout.data = null
  } finally {
    projectAbout.loading = false
  }
}
