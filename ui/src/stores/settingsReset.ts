// Whether the settings page is resetting the project to its defaults. From the moment the
// reset is confirmed until the page has closed, no tab may write what it still holds (a
// pending debounced save or its closing save), or the defaults would be overwritten.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export const useSettingsResetStore = defineStore('settingsReset', () => {
  const resetting = ref(false)

  function begin(): void {
    resetting.value = true
  }

  function end(): void {
    resetting.value = false
  }

  return { resetting, begin, end }
})
