import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, nextTick, shallowRef, type Ref } from 'vue'
import { useModifierHeld, type ModifierHeldOptions } from './modifierHeld'

const platform = vi.hoisted(() => ({ mac: false }))
vi.mock('../services/platform', () => ({
  get isMac() {
    return platform.mac
  },
}))

afterEach(() => {
  platform.mac = false
  document.body.innerHTML = ''
})

function tracker(options: ModifierHeldOptions = {}) {
  let held: Ref<boolean> | undefined
  const Tracker = defineComponent(() => {
    held = useModifierHeld(options)
    return () => h('div')
  })
  const wrapper = mount(Tracker, { attachTo: document.body })
  return { wrapper, held: () => held!.value }
}

// Each step: "+X" the key X goes down, "-X" it comes up, "blur" the window loses the focus.
async function play(steps: string[]) {
  for (const step of steps) {
    if (step === 'blur') window.dispatchEvent(new FocusEvent('blur'))
    else {
      const type = step.startsWith('+') ? 'keydown' : 'keyup'
      document.body.dispatchEvent(new KeyboardEvent(type, { key: step.slice(1), bubbles: true }))
    }
    await nextTick()
  }
}

describe('the held modifier', () => {
  // The settings page's tab keys go through key sequences at length, seen through the tab they
  // select; these read the held state itself.
  it.each<[string, boolean, string[], boolean]>([
    ['Control goes down', false, ['+Control'], true],
    ['Control comes up again', false, ['+Control', '-Control'], false],
    ['the window loses the focus', false, ['+Control', 'blur'], false],
    ['Control coming up on macOS lets nothing go', true, ['+Meta', '-Control'], true],
  ])('%s (macOS %s)', async (_label, mac, steps, held) => {
    platform.mac = mac
    const tracked = tracker()
    await play(steps)
    expect(tracked.held()).toBe(held)
  })

  it('a press counts only where the caller says it marks the modifier', async () => {
    let marking = false
    const tracked = tracker({ marks: (event) => marking && event.key === 'Control' })
    await play(['+Control'])
    expect(tracked.held()).toBe(false)
    marking = true
    await play(['+Control'])
    expect(tracked.held()).toBe(true)
    await play(['-Control'])
    expect(tracked.held()).toBe(false)
  })

  it('hears nothing until it has a window, and nothing once it is gone', async () => {
    const target = shallowRef<Window | null>(null)
    const tracked = tracker({ target })
    await play(['+Control'])
    expect(tracked.held()).toBe(false)
    target.value = window
    await nextTick()
    await play(['+Control'])
    expect(tracked.held()).toBe(true)
    tracked.wrapper.unmount()
    await play(['-Control'])
    expect(tracked.held()).toBe(true)
  })
})
