// What the user has typed into the issue report and not sent. It outlives the dialog: the
// report is closed by other means than its Cancel (a click beside it, the page opening
// Settings), and the text must be there when it opens again. Only sending it or discarding it
// (Cancel, Escape) empties it.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export const useIssueReportDraftStore = defineStore('issueReportDraft', () => {
  const description = ref('')
  const includeLogs = ref(true)

  function discard(): void {
    description.value = ''
    includeLogs.value = true
  }

  return { description, includeLogs, discard }
})
