// The shared cache of the last project facts asked for (one per page, not per project). The
// facts carry the folder they were fetched for, and only the latest fetch may fill the cache:
// an answer that arrives after another project's fetch began is dropped, so no view shows or
// sends one project's facts for another.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { getProjectAbout, type DockerConfig, type ProjectAbout } from '../host/commands'
import { errorMessage, logger } from '../services/logger'

interface DockerSettings {
  enabled?: boolean
  container_name?: string
  working_dir?: string
}

export const useProjectAboutStore = defineStore('projectAbout', () => {
  const loading = ref(false)
  const data = ref<ProjectAbout | null>(null)
  // The folder the held facts belong to.
  const path = ref<string | null>(null)
  let latest = 0

  // The held facts when they belong to the project at `projectPath`, else null.
  function factsFor(projectPath: string | null | undefined): ProjectAbout | null {
    return projectPath !== null && projectPath !== undefined && path.value === projectPath
      ? data.value
      : null
  }

  async function load(
    projectPath: string,
    docker: DockerSettings | null | undefined,
  ): Promise<void> {
    const ticket = ++latest
    loading.value = true
    let facts: ProjectAbout | null
    try {
      facts = await getProjectAbout(
        projectPath,
        docker?.enabled === true ? (docker as DockerConfig) : null,
      )
    } catch (error) {
      logger.warn('app', `Failed to fetch project about info: ${errorMessage(error)}`)
      facts = null
    }
    if (ticket !== latest) return
    data.value = facts
    path.value = projectPath
    loading.value = false
  }

  return { loading, data, path, factsFor, load }
})
