// The open flag of a drop-down that closes when the user clicks anywhere outside it.
import { onClickOutside } from '@vueuse/core'
import { ref } from 'vue'

export function useDropdown() {
  const open = ref(false)
  const root = ref<HTMLElement | null>(null)
  onClickOutside(root, () => {
    open.value = false
  })
  return { open, root }
}
