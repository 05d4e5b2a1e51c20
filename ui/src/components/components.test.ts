import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import MethodBadge from './MethodBadge.vue'
import Tooltip from './Tooltip.vue'
import ToastBar from './ToastBar.vue'
import ConfirmDialog from './ConfirmDialog.vue'
import ChoiceButtons from './ChoiceButtons.vue'
import * as icons from './icons'
import { useToastStore } from '../stores/toast'
import { useConfirmStore } from '../stores/confirm'

vi.mock('../host/bridge', async () => (await import('../../tests/fakeHost')).bridgeModule)

beforeEach(() => setActivePinia(createPinia()))

afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

describe('MethodBadge', () => {
  it.each([
    ['GET', 'text-method-get bg-method-get/20'],
    ['get', 'text-method-get bg-method-get/20'],
    ['POST', 'text-method-post bg-method-post/20'],
    ['Put', 'text-method-put bg-method-put/20'],
    ['PATCH', 'text-method-patch bg-method-patch/20'],
    ['delete', 'text-method-delete bg-method-delete/20'],
    ['OPTIONS', 'text-white bg-surface-800'],
    ['ANY', 'text-white bg-surface-800'],
  ])('%s shows its text unchanged with %s', (method, colors) => {
    const badge = mount(MethodBadge, { props: { method } })
    expect(badge.text()).toBe(method)
    for (const name of colors.split(' ')) expect(badge.classes()).toContain(name)
  })

  it.each([
    [true, ['text-[10px]', 'min-w-12']],
    [false, ['text-xs', 'min-w-14']],
  ])('compact %s sizes the label', (compact, classes) => {
    const badge = mount(MethodBadge, { props: { method: 'GET', compact } })
    for (const name of classes) expect(badge.classes()).toContain(name)
  })
})

describe('Tooltip', () => {
  function layout(el: Element, rect: Partial<DOMRect>, scroll = 0, client = 0) {
    vi.spyOn(el, 'getBoundingClientRect').mockReturnValue({
      top: 0,
      bottom: 0,
      left: 0,
      right: 0,
      width: 0,
      height: 0,
      x: 0,
      y: 0,
      toJSON() {},
      ...rect,
    } as DOMRect)
    Object.defineProperty(el, 'scrollWidth', { configurable: true, value: scroll })
    Object.defineProperty(el, 'clientWidth', { configurable: true, value: client })
  }

  function tipSize(width: number, height: number) {
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockImplementation(function (
      this: HTMLElement,
    ) {
      return this.getAttribute('role') === 'tooltip' ? width : 0
    })
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (
      this: HTMLElement,
    ) {
      return this.getAttribute('role') === 'tooltip' ? height : 0
    })
  }

  const tooltip = () => document.body.querySelector<HTMLElement>('[role="tooltip"]')

  async function hover(
    props: Record<string, unknown>,
    rect: Partial<DOMRect>,
    cut: boolean,
    waitMs = 300,
  ) {
    vi.useFakeTimers()
    const wrapper = mount(Tooltip, {
      props,
      slots: { default: '<span class="truncate">some long text</span>' },
      attachTo: document.body,
    })
    const root = wrapper.find('span').element as HTMLElement
    layout(root, rect)
    layout(root.querySelector('.truncate')!, rect, cut ? 200 : 100, 100)
    await wrapper.find('span').trigger('mouseenter')
    vi.advanceTimersByTime(waitMs)
    await nextTick()
    await nextTick()
    return wrapper
  }

  it('text that fits shows nothing unless forced', async () => {
    await hover({ text: 'hint' }, { top: 10, bottom: 30, left: 10 }, false)
    expect(tooltip()).toBeNull()
  })

  it('cut text shows after 300 ms, 6 px below the element', async () => {
    tipSize(120, 20)
    const wrapper = await hover({ text: 'hint' }, { top: 10, bottom: 30, left: 40 }, true)
    expect(tooltip()?.textContent?.trim()).toBe('hint')
    expect(tooltip()?.style.top).toBe('36px')
    expect(tooltip()?.style.left).toBe('40px')
    await wrapper.find('span').trigger('mouseleave')
    expect(tooltip()).toBeNull()
  })

  it('a forced tooltip near the bottom edge opens above the element', async () => {
    tipSize(120, 40)
    await hover(
      { text: 'hint', force: true },
      { top: window.innerHeight - 30, bottom: window.innerHeight - 10, left: 10 },
      false,
    )
    expect(tooltip()?.style.top).toBe(`${window.innerHeight - 30 - 6 - 40}px`)
  })

  it('a 300 px tooltip 100 px from the right edge ends 8 px before it', async () => {
    tipSize(300, 20)
    await hover(
      { text: 'hint', force: true },
      { top: 10, bottom: 30, left: window.innerWidth - 100 },
      false,
    )
    expect(tooltip()?.style.left).toBe(`${window.innerWidth - 8 - 300}px`)
  })

  it('never starts closer than 8 px to the left edge', async () => {
    tipSize(2000, 20)
    await hover({ text: 'hint', force: true }, { top: 10, bottom: 30, left: 2 }, false)
    expect(tooltip()?.style.left).toBe('8px')
  })

  it('leaving before 300 ms shows nothing, and leaving hides it', async () => {
    const wrapper = await hover({ text: 'hint', force: true }, { top: 10, bottom: 30 }, false, 299)
    await wrapper.find('span').trigger('mouseleave')
    vi.advanceTimersByTime(10)
    await nextTick()
    expect(tooltip()).toBeNull()
  })

  it('without text nothing shows', async () => {
    await hover({ text: '', force: true }, { top: 10, bottom: 30 }, true)
    expect(tooltip()).toBeNull()
  })
})

describe('icons', () => {
  it.each(Object.entries(icons))('%s draws an outline on a 24-unit square', (name, icon) => {
    const svg = mount(icon as never).find('svg')
    expect(svg.attributes()).toMatchObject({
      viewBox: '0 0 24 24',
      'stroke-width': '1.5',
      stroke: 'currentColor',
      fill: 'none',
    })
    const size = name === 'ExternalLinkIcon' ? ['w-3.5', 'h-3.5'] : ['w-4', 'h-4']
    expect(svg.classes()).toEqual(size)
    const sized = mount(icon as typeof icons.CheckIcon, { props: { size: 'w-6 h-6' } })
    expect(sized.find('svg').classes()).toEqual(['w-6', 'h-6'])
  })

  it('a class given to an icon reaches its drawing, beside its size', () => {
    // The container list's refresh spins its reload icon while it loads.
    const spinning = mount(icons.ReloadIcon, { attrs: { class: 'animate-spin' } }).find('svg')
    expect(spinning.classes()).toEqual(expect.arrayContaining(['w-4', 'h-4', 'animate-spin']))
  })

  it('a filled star fills with the text colour', () => {
    expect(
      mount(icons.StarIcon, { props: { filled: true } })
        .find('svg')
        .attributes('fill'),
    ).toBe('currentColor')
  })
})

describe('ToastBar and ConfirmDialog', () => {
  it('draws each queued toast', async () => {
    const bar = mount(ToastBar)
    useToastStore().show('Copied')
    await nextTick()
    expect(bar.findAll('[role="status"]').map((t) => t.text())).toContain('Copied')
  })

  it.each([
    ['confirm-accept', true],
    ['confirm-cancel', false],
    ['confirm-backdrop', false],
  ])('%s answers %s', async (testId, expected) => {
    const dialog = mount(ConfirmDialog)
    const answer = useConfirmStore().ask('Remove this project?')
    await nextTick()
    expect(dialog.text()).toContain('Are you sure?')
    expect(dialog.text()).toContain('Remove this project?')
    await dialog.find(`[data-testid="${testId}"]`).trigger('click')
    expect(await answer).toBe(expected)
    expect(dialog.find('[role="dialog"]').exists()).toBe(false)
  })

  // Escape answers as Cancel wherever the focus is, and goes no further; other keys do nothing.
  it('Escape cancels, and no listener below it hears the key', async () => {
    const dialog = mount(ConfirmDialog, { attachTo: document.body })
    const below = vi.fn()
    window.addEventListener('keydown', below)
    try {
      const answer = useConfirmStore().ask('Reset all settings?')
      await nextTick()
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
      await nextTick()
      expect(dialog.find('[role="dialog"]').exists()).toBe(true)
      const escape = new KeyboardEvent('keydown', {
        key: 'Escape',
        bubbles: true,
        cancelable: true,
      })
      dialog.find('[role="dialog"]').element.dispatchEvent(escape)
      expect(await answer).toBe(false)
      expect(escape.defaultPrevented).toBe(true)
      expect(below.mock.calls.map(([event]) => (event as KeyboardEvent).key)).toEqual(['Enter'])
      await nextTick()
      expect(dialog.find('[role="dialog"]').exists()).toBe(false)
    } finally {
      window.removeEventListener('keydown', below)
      dialog.unmount()
    }
  })
})

describe('ChoiceButtons', () => {
  const CHOICES = [
    { id: 'one', label: 'One' },
    { id: 'two', label: 'Two' },
    { id: 'three', label: 'Three' },
  ]
  const mountChoices = (chosen: string | null) =>
    mount(ChoiceButtons, {
      props: {
        choices: CHOICES,
        chosen,
        attribute: 'data-pick',
        looks: { button: 'base', chosen: 'on', other: 'off' },
      },
      slots: {
        default: '<template #default="{ chosen }"><i v-if="chosen" data-mark /></template>',
      },
    })

  it.each([
    ['two', ['off', 'on', 'off']],
    ['one', ['on', 'off', 'off']],
    [null, ['off', 'off', 'off']],
    ['gone', ['off', 'off', 'off']],
  ])('with %s chosen the buttons are marked %j', (chosen, marks) => {
    const buttons = mountChoices(chosen).findAll('button')
    expect(buttons.map((button) => button.attributes('data-pick'))).toEqual(['one', 'two', 'three'])
    // The text exactly: a label that picks up white space no longer reads as its choice.
    expect(buttons.map((button) => button.element.textContent)).toEqual(['One', 'Two', 'Three'])
    expect(buttons.map((button) => button.classes().filter((name) => name !== 'base'))).toEqual(
      marks.map((mark) => [mark]),
    )
    expect(buttons.map((button) => button.find('[data-mark]').exists())).toEqual(
      marks.map((mark) => mark === 'on'),
    )
  })

  it('a click chooses the button it lands on, chosen or not', async () => {
    const choices = mountChoices('two')
    await choices.get('[data-pick="three"]').trigger('click')
    await choices.get('[data-pick="two"]').trigger('click')
    expect(choices.emitted('choose')).toEqual([['three'], ['two']])
  })
})
