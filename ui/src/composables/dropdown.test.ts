import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, nextTick } from 'vue'
import { useDropdown } from './dropdown'

// The outside-click watcher treats clicks within one turn of the event loop as one; the fake
// clock lets each click of a test end its turn.
beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

// A drop-down with its button and menu, beside an element of the page outside it.
function page() {
  const Menu = defineComponent(() => {
    const { open, root } = useDropdown()
    return () =>
      h('div', [
        h('div', { ref: root, 'data-root': '' }, [
          h('button', { 'data-toggle': '', onClick: () => (open.value = !open.value) }),
          open.value ? h('ul', { 'data-menu': '' }, [h('li', { 'data-entry': '' })]) : null,
        ]),
        h('p', { 'data-outside': '' }),
      ])
  })
  return mount(Menu, { attachTo: document.body })
}

// A click as the user makes it: the button goes down and up on the same element.
async function click(element: Element) {
  element.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
  element.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
  element.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }))
  element.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }))
  vi.runOnlyPendingTimers()
  await nextTick()
}

describe('a drop-down', () => {
  it.each<[string, string, boolean]>([
    ['a click on one of its entries keeps it open', '[data-entry]', true],
    ['a click beside it closes it', '[data-outside]', false],
    ['a click on the page body closes it', 'body', false],
  ])('%s', async (_label, selector, open) => {
    const wrapper = page()
    await click(wrapper.get('[data-toggle]').element)
    expect(wrapper.find('[data-menu]').exists()).toBe(true)
    await click(document.querySelector(selector)!)
    expect(wrapper.find('[data-menu]').exists()).toBe(open)
  })

  it('its own button still closes it', async () => {
    const wrapper = page()
    const toggle = wrapper.get('[data-toggle]').element
    await click(toggle)
    await click(toggle)
    expect(wrapper.find('[data-menu]').exists()).toBe(false)
  })
})
