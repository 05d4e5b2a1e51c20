// A pane resized by dragging its divider: the size starts from local storage, follows the
// pointer while the mouse button is down anywhere in the window, and is stored when it is
// released. Storage that refuses keeps the size for this run only.
import { tryOnScopeDispose, useEventListener } from '@vueuse/core'
import { computed, ref } from 'vue'

export interface DragResizeOptions {
  storageKey: string
  // The size a stored text stands for.
  fromStored: (stored: string | null) => number
  // The size the pointer asks for, or null to keep the size as it is.
  fromPointer: (event: MouseEvent) => number | null
  // The pointer's look over the whole page while dragging.
  cursor: 'col-resize' | 'row-resize'
}

function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key)
  } catch {
    return null
  }
}

function writeStored(key: string, value: string): void {
  try {
    localStorage.setItem(key, value)
  } catch {
    // the size is kept for this run only
  }
}

export function useDragResize(options: DragResizeOptions) {
  const size = ref(options.fromStored(readStored(options.storageKey)))
  const dragging = ref(false)
  // The window is listened to only during a drag.
  const target = computed(() => (dragging.value ? window : null))

  function finish(): void {
    dragging.value = false
    document.body.style.cursor = ''
  }

  useEventListener(target, 'mousemove', (event: MouseEvent) => {
    const next = options.fromPointer(event)
    if (next !== null) size.value = next
  })
  useEventListener(target, 'mouseup', () => {
    finish()
    writeStored(options.storageKey, String(size.value))
  })
  tryOnScopeDispose(() => {
    if (dragging.value) finish()
  })

  function start(event: MouseEvent): void {
    event.preventDefault()
    dragging.value = true
    document.body.style.cursor = options.cursor
  }

  return { size, dragging, start }
}
