// Groups whose rows are all shown beyond the first ones: one table for the whole page, kept
// while the tree is drawn again after a scan and forgotten when another project becomes active.
import { reactive } from 'vue'

export const ROUTES_PER_GROUP = 50

const state = reactive({ projectId: null as number | null, groups: new Set<string>() })

export function showAllGroupsFor(projectId: number | null): Set<string> {
  if (state.projectId !== projectId) {
    state.projectId = projectId
    state.groups.clear()
  }
  return state.groups
}
