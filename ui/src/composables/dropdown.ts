// The open flag of a drop-down that closes when the mouse is pressed anywhere outside it.
import { onBeforeUnmount, onMounted, ref } from 'vue'

export function useDropdown() {
  const open = ref(false)
  const root = ref<HTMLElement | null>(null)

  function onPress(event: MouseEvent): void {
    if (open.value && root.value && !root.value.contains(event.target as Node)) open.value = false
  }

  onMounted(() => document.addEventListener('mousedown', onPress))
  onBeforeUnmount(() => document.removeEventListener('mousedown', onPress))
  return { open, root }
}
