// A pane resized by dragging its divider: the size starts from local storage, follows the
// pointer while the mouse button is down anywhere in the window, and is stored when it is
// released. Storage that refuses keeps the size for this run only.
import { tryOnScopeDispose, useEventListener, useStorage } from '@vueuse/core'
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

export function useDragResize(options: DragResizeOptions) {
  // Written only at the end of a drag, never while the pointer moves.
  const stored = useStorage<number | null>(options.storageKey, null, undefined, {
    serializer: { read: options.fromStored, write: String },
    writeDefaults: false,
    listenToStorageChanges: false,
    onError: () => {},
  })
  const size = ref(stored.value ?? options.fromStored(null))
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
    stored.value = size.value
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
