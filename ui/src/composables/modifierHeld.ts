// Whether the platform's modifier key is held, for the hints shown beside what a combination
// with it would do. It is let go when the key comes up and when the window loses the focus:
// the key may then come up where this page never hears it.
import { useEventListener } from '@vueuse/core'
import { ref, type MaybeRefOrGetter } from 'vue'
import { isMac } from '../services/platform'
import { platformModifierKey } from '../services/window/shortcuts'

export interface ModifierHeldOptions {
  // Where keys are heard; nothing is heard while it is null.
  target?: MaybeRefOrGetter<Window | null>
  // Whether a key going down marks the modifier held; by default the modifier itself does.
  marks?: (event: KeyboardEvent) => boolean
}

export function useModifierHeld(options: ModifierHeldOptions = {}) {
  const key = platformModifierKey(isMac)
  const target = options.target ?? window
  const marks = options.marks ?? ((event: KeyboardEvent) => event.key === key)
  const held = ref(false)

  useEventListener(target, 'keydown', (event: KeyboardEvent) => {
    if (marks(event)) held.value = true
  })
  useEventListener(target, 'keyup', (event: KeyboardEvent) => {
    if (event.key === key) held.value = false
  })
  useEventListener(target, 'blur', () => {
    held.value = false
  })
  return held
}
