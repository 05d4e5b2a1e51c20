// What a login card works with: the authentication that requests carry now and whether the
// project accepts invalid certificates; both cards log in at the active environment's URL.
import { computed } from 'vue'
import { useProjectStore } from '../stores/project'
import { useRequestStore } from '../stores/request'
import { effectiveAuth } from '../services/auth'

export function useLoginTarget() {
  const project = useProjectStore()
  const request = useRequestStore()
  const auth = computed(() => effectiveAuth(project.activeEnvironment, project.parsedSettings.auth))
  const acceptInvalidCerts = computed(() => project.parsedSettings.accept_invalid_certificates === true)
  return { project, request, auth, acceptInvalidCerts }
}
