import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, h, nextTick } from 'vue'
import { useDragResize, type DragResizeOptions } from './dragResize'

const KEY = 'corvane:test-pane'

beforeEach(() => localStorage.clear())
afterEach(() => {
  vi.restoreAllMocks()
  document.body.style.cursor = ''
})

// A pane whose size follows the pointer's x, kept at least 50; a pointer left of 0 asks for
// nothing.
function pane(overrides: Partial<DragResizeOptions> = {}) {
  const fromPointer = vi.fn((event: MouseEvent) =>
    event.clientX < 0 ? null : Math.max(event.clientX, 50),
  )
  const Pane = defineComponent(() => {
    const drag = useDragResize({
      storageKey: KEY,
      fromStored: (stored) => (stored === null ? 100 : Number(stored)),
      fromPointer,
      cursor: 'col-resize',
      ...overrides,
    })
    return () =>
      h('div', { 'data-size': drag.size.value, 'data-dragging': String(drag.dragging.value) }, [
        h('span', { 'data-divider': '', onMousedown: drag.start }),
      ])
  })
  const wrapper = mount(Pane, { attachTo: document.body })
  const size = () => Number(wrapper.attributes('data-size'))
  const dragging = () => wrapper.attributes('data-dragging') === 'true'
  return { wrapper, size, dragging, fromPointer }
}

// The window hears what happens anywhere on the page.
async function pointer(type: 'mousemove' | 'mouseup', clientX = 0) {
  document.body.dispatchEvent(new MouseEvent(type, { clientX, bubbles: true }))
  await nextTick()
}

async function press(wrapper: ReturnType<typeof pane>['wrapper']) {
  const event = new MouseEvent('mousedown', { bubbles: true, cancelable: true })
  wrapper.get('[data-divider]').element.dispatchEvent(event)
  await nextTick()
  return event
}

describe('a dragged pane', () => {
  it.each<[string, string | null, number]>([
    ['nothing stored', null, 100],
    ['a stored size', '240', 240],
  ])('starts from %s', (_label, stored, size) => {
    if (stored !== null) localStorage.setItem(KEY, stored)
    expect(pane().size()).toBe(size)
  })

  it('starts from nothing stored when the storage refuses to be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied')
    })
    expect(pane().size()).toBe(100)
  })

  it('follows the pointer only between press and release, then stores the size', async () => {
    const { wrapper, size, dragging } = pane()
    await pointer('mousemove', 300)
    expect(size()).toBe(100)

    const down = await press(wrapper)
    expect(down.defaultPrevented).toBe(true)
    expect([dragging(), document.body.style.cursor]).toEqual([true, 'col-resize'])
    // Each case: where the pointer goes, and the size it leaves.
    for (const [x, expected] of [
      [300, 300],
      [10, 50],
      [-5, 50],
      [220, 220],
    ]) {
      await pointer('mousemove', x)
      expect(size()).toBe(expected)
    }
    expect(localStorage.getItem(KEY)).toBeNull()

    await pointer('mouseup')
    expect([dragging(), document.body.style.cursor, localStorage.getItem(KEY)]).toEqual([
      false,
      '',
      '220',
    ])
    await pointer('mousemove', 400)
    expect(size()).toBe(220)
  })

  it('keeps the size for the run when the storage refuses the write', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full')
    })
    const { wrapper, size, dragging } = pane()
    await press(wrapper)
    await pointer('mousemove', 180)
    await pointer('mouseup')
    expect([size(), dragging(), document.body.style.cursor]).toEqual([180, false, ''])
  })

  it('going away during a drag gives the cursor back and stops listening', async () => {
    const { wrapper, fromPointer } = pane({ cursor: 'row-resize' })
    await press(wrapper)
    expect(document.body.style.cursor).toBe('row-resize')
    wrapper.unmount()
    expect(document.body.style.cursor).toBe('')
    await pointer('mousemove', 300)
    await pointer('mouseup')
    expect(fromPointer).not.toHaveBeenCalled()
    expect(localStorage.getItem(KEY)).toBeNull()
  })
})
