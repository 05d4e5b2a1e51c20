import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { calls, handle, logged, resetHost } from '../../tests/fakeHost'
import { useClipboard } from '../composables/clipboard'
import { useConfirmStore } from '../stores/confirm'
import { useProjectAboutStore } from '../stores/projectAbout'
import { useToastStore } from '../stores/toast'

vi.mock('../host/bridge', async () => (await import('../../tests/fakeHost')).bridgeModule)

beforeEach(() => {
  resetHost()
  setActivePinia(createPinia())
})
afterEach(() => vi.useRealTimers())

describe('toasts', () => {
  it('three toasts in one second stay 3 s each and leave in their order', () => {
    vi.useFakeTimers()
    useToastStore().show('a')
    vi.advanceTimersByTime(400)
    useToastStore().show('b')
    vi.advanceTimersByTime(400)
    useToastStore().show('c', 3000)
    expect(useToastStore().toasts.map((t) => t.message)).toEqual(['a', 'b', 'c'])
    const ids = useToastStore().toasts.map((t) => t.id)
    expect(ids[1] - ids[0]).toBe(1)
    vi.advanceTimersByTime(2199)
    expect(useToastStore().toasts.map((t) => t.message)).toEqual(['a', 'b', 'c'])
    vi.advanceTimersByTime(1)
    expect(useToastStore().toasts.map((t) => t.message)).toEqual(['b', 'c'])
    vi.advanceTimersByTime(400)
    expect(useToastStore().toasts.map((t) => t.message)).toEqual(['c'])
    vi.advanceTimersByTime(400)
    expect(useToastStore().toasts).toEqual([])
  })
})

describe('confirmation', () => {
  it('without options shows the default texts and answers the user', async () => {
    const answer = useConfirmStore().ask('Delete it?')
    expect(useConfirmStore().$state).toMatchObject({
      show: true,
      description: 'Delete it?',
      options: { title: 'Are you sure?', confirm: 'Yes', cancel: 'Cancel' },
    })
    useConfirmStore().answer(true)
    expect(await answer).toBe(true)
    expect(useConfirmStore().show).toBe(false)
  })

  it('takes the given labels, and a second request answers the first one false', async () => {
    const first = useConfirmStore().ask('one')
    const second = useConfirmStore().ask('two', {
      title: 'Use Docker?',
      confirm: 'Yes, use Docker',
      cancel: 'No',
    })
    expect(await first).toBe(false)
    expect(useConfirmStore().$state).toMatchObject({
      show: true,
      description: 'two',
      options: { title: 'Use Docker?', confirm: 'Yes, use Docker', cancel: 'No' },
    })
    useConfirmStore().answer(false)
    expect(await second).toBe(false)
    // An answer with nothing pending changes nothing.
    useConfirmStore().answer(true)
    expect(useConfirmStore().show).toBe(false)
  })
})

describe('clipboard', () => {
  let written: string[]
  beforeEach(() => {
    written = []
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: vi.fn(async (text: string) => void written.push(text)) },
    })
  })

  it('marks a plain copy for 2 s after the last copy', async () => {
    vi.useFakeTimers()
    const { copy, copied, copiedKey } = useClipboard()
    await copy('hello')
    expect([copied.value, copiedKey.value]).toEqual([true, true])
    vi.advanceTimersByTime(1500)
    await copy(42)
    vi.advanceTimersByTime(1999)
    expect(copied.value).toBe(true)
    vi.advanceTimersByTime(1)
    expect([copied.value, copiedKey.value]).toEqual([false, null])
    expect(written).toEqual(['hello', '42'])
  })

  it('marks the key of a keyed copy, which is not the plain mark', async () => {
    const { copy, copied, copiedKey } = useClipboard(50)
    await copy('curl', 'curl -X GET')
    expect([copied.value, copiedKey.value]).toEqual([false, 'curl'])
    expect(written).toEqual(['curl -X GET'])
  })

  it('a failed copy logs a warning and keeps the mark as it was', async () => {
    const { copy, copiedKey } = useClipboard()
    await copy('body', 'x')
    vi.mocked(navigator.clipboard.writeText).mockRejectedValueOnce(new Error('denied'))
    await copy('headers', 'y')
    expect(copiedKey.value).toBe('body')
    expect(logged('app', 'WARN')).toEqual([
      expect.stringMatching(/^Clipboard write failed \| Error: denied/),
    ])
  })
})

describe('project facts cache', () => {
  it.each([
    {
      docker: { enabled: true, container_name: 'app', working_dir: '/var/www/html' },
      expected: { enabled: true, container_name: 'app', working_dir: '/var/www/html' },
    },
    { docker: { enabled: false, container_name: 'app', working_dir: '/x' }, expected: null },
    { docker: null, expected: null },
  ])('passes docker settings only when enabled: $expected', async ({ docker, expected }) => {
    handle('get_project_about', () => ({ laravel_version: '11.0.0' }))
    const pending = useProjectAboutStore().load('/srv/shop', docker)
    expect(useProjectAboutStore().loading).toBe(true)
    await pending
    expect(calls.at(-1)?.args).toEqual({ projectPath: '/srv/shop', dockerConfig: expected })
    expect(useProjectAboutStore().$state).toEqual({
      loading: false,
      data: { laravel_version: '11.0.0' },
      path: '/srv/shop',
    })
  })

  it('a failure clears the facts and logs a warning', async () => {
    handle('get_project_about', () => {
      throw new Error('artisan about failed')
    })
    await useProjectAboutStore().load('/srv/shop', null)
    expect(useProjectAboutStore().$state).toEqual({ loading: false, data: null, path: '/srv/shop' })
    expect(logged('app', 'WARN')).toEqual([
      'Failed to fetch project about info: artisan about failed',
    ])
  })

  // Each fetch's answer is held back until the test lets it go, in the order the case names.
  it.each([
    { order: ['first', 'second'], label: 'in order' },
    { order: ['second', 'first'], label: 'the earlier one late' },
  ])('two fetches answered $label keep the facts of the later project', async ({ order }) => {
    const release: Record<string, (value: unknown) => void> = {}
    handle(
      'get_project_about',
      ({ projectPath }) =>
        new Promise((done) => {
          release[projectPath === '/srv/shop' ? 'first' : 'second'] = done
        }),
    )
    const first = useProjectAboutStore().load('/srv/shop', null)
    const second = useProjectAboutStore().load('/srv/blog', null)
    await vi.waitFor(() => expect(Object.keys(release)).toHaveLength(2))
    const answers: Record<string, unknown> = {
      first: { laravel_version: '10.0.0' },
      second: { laravel_version: '12.0.0' },
    }
    for (const name of order) {
      release[name](answers[name])
      await (name === 'first' ? first : second)
    }
    expect(useProjectAboutStore().$state).toEqual({
      loading: false,
      data: { laravel_version: '12.0.0' },
      path: '/srv/blog',
    })
    expect(useProjectAboutStore().factsFor('/srv/blog')).toEqual({ laravel_version: '12.0.0' })
    expect(useProjectAboutStore().factsFor('/srv/shop')).toBeNull()
  })

  it('a late failure for another project neither clears the facts nor ends the loading', async () => {
    let failFirst: (error: Error) => void = () => {}
    let answerSecond: (value: unknown) => void = () => {}
    handle(
      'get_project_about',
      ({ projectPath }) =>
        new Promise((done, fail) => {
          if (projectPath === '/srv/shop') failFirst = fail
          else answerSecond = done
        }),
    )
    const first = useProjectAboutStore().load('/srv/shop', null)
    const second = useProjectAboutStore().load('/srv/blog', null)
    failFirst(new Error('gone'))
    await first
    expect(useProjectAboutStore().loading).toBe(true)
    answerSecond({ php_version: '8.3.0' })
    await second
    expect(useProjectAboutStore().$state).toEqual({
      loading: false,
      data: { php_version: '8.3.0' },
      path: '/srv/blog',
    })
  })
})
