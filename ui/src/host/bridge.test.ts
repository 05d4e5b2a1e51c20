// The page side of the wire: what a call posts, how answers settle it, and how events reach
// listeners, against a stand-in for the script message handler.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { app, call, cli, dialog, emit, listen, opener, os, process } from './index'

// What the host's script puts on the window before the page's own scripts run.
vi.hoisted(() => {
  Object.defineProperty(window, '__corvaneSecret', { value: 'load-secret', configurable: true })
})

type Posted = { id: number; operation: string; args: Record<string, unknown>; secret?: string }
let posted: Posted[] = []

beforeEach(() => {
  posted = []
  window.webkit = {
    messageHandlers: { corvane: { postMessage: (text: string) => posted.push(JSON.parse(text)) } },
  }
})

afterEach(() => {
  delete window.webkit
})

const last = () => posted[posted.length - 1]
const settle = (ok: boolean, value: unknown) => window.__corvane!.settle(last().id, ok, value)

describe('calls', () => {
  it('posts one message per call and resolves with its answer', async () => {
    const answer = call<string>('get_cwd')
    expect(last()).toMatchObject({ operation: 'get_cwd', args: {}, secret: 'load-secret' })
    settle(true, '/srv')
    await expect(answer).resolves.toBe('/srv')
  })

  it('rejects with the native error text', async () => {
    const answer = call('append_log', {})
    settle(
      false,
      'invalid args `line` for command `append_log`: command append_log missing required key line',
    )
    await expect(answer).rejects.toBe(
      'invalid args `line` for command `append_log`: command append_log missing required key line',
    )
  })

  it('matches answers to calls by id, in any order', async () => {
    const first = call('a')
    const firstId = last().id
    const second = call('b')
    window.__corvane!.settle(last().id, true, 'B')
    window.__corvane!.settle(firstId, true, 'A')
    await expect(Promise.all([first, second])).resolves.toEqual(['A', 'B'])
    // A repeated or unknown answer changes nothing.
    window.__corvane!.settle(firstId, false, 'late')
    window.__corvane!.settle(99999, true, 'stray')
  })

  it('joins a text that comes in pieces, each call its own, and drops pieces nobody waits for', async () => {
    const first = call('a')
    const firstId = last().id
    const second = call('b')
    const secondId = last().id
    const hooks = window.__corvane!
    hooks.piece(firstId, 'one ')
    hooks.piece(secondId, 'x')
    hooks.piece(firstId, 'two ')
    hooks.piece(99999, 'stray')
    hooks.settle(firstId, true, 'three')
    hooks.settle(secondId, true, 'y')
    await expect(Promise.all([first, second])).resolves.toEqual(['one two three', 'xy'])
  })

  it('rejects with the error text whatever pieces came first', async () => {
    const answer = call('a')
    window.__corvane!.piece(last().id, 'part')
    settle(false, 'Connection lost')
    await expect(answer).rejects.toBe('Connection lost')
  })

  it('takes the secret off the window and sends it with every call', async () => {
    expect('__corvaneSecret' in window).toBe(false)
    expect(window.__corvane!.call).toBeUndefined()
    const answers = [call('a'), call('dialog.open', { directory: true }), emit('x')]
    expect(posted.map((message) => message.secret)).toEqual([
      'load-secret',
      'load-secret',
      'load-secret',
    ])
    for (const message of posted) window.__corvane!.settle(message.id, true, null)
    await Promise.all(answers)
  })

  it('lends its calls and their count in flight to the driver only under automation', async () => {
    const hooks = window.__corvane
    expect(hooks!.call).toBeUndefined()
    expect(hooks!.callsInFlight).toBeUndefined()
    try {
      vi.resetModules()
      window.__corvaneHost = { platform: 'linux', automation: true }
      Object.defineProperty(window, '__corvaneSecret', { value: 'next-load', configurable: true })
      await import('./bridge')
      const inFlight = window.__corvane!.callsInFlight!
      expect(inFlight()).toBe(0)
      const driven = window.__corvane!.call!('get_cwd')
      expect(last()).toMatchObject({ operation: 'get_cwd', secret: 'next-load' })
      expect(inFlight()).toBe(1)
      window.__corvane!.settle(last().id, true, '/srv')
      await expect(driven).resolves.toBe('/srv')
      expect(inFlight()).toBe(0)
    } finally {
      window.__corvane = hooks
      delete window.__corvaneHost
    }
  })

  it('fails at once without the native side', async () => {
    delete window.webkit
    await expect(call('get_cwd')).rejects.toBe('The native bridge is not available')
  })
})

describe('facility operations', () => {
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ['cli matches', () => cli.getMatches(), 'cli.cli_matches', {}],
    ['version', () => app.getVersion(), 'app.version', {}],
    [
      'folder picker',
      () => dialog.open({ directory: true, title: 'Open' }),
      'dialog.open',
      { directory: true, title: 'Open' },
    ],
    [
      'message',
      () => dialog.message('Done', { kind: 'error' }),
      'dialog.message',
      { message: 'Done', kind: 'error' },
    ],
    [
      'question',
      () => dialog.ask('Sure?', { okLabel: 'Update', cancelLabel: 'Later' }),
      'dialog.ask',
      { message: 'Sure?', okLabel: 'Update', cancelLabel: 'Later' },
    ],
    [
      'open url',
      () => opener.openUrl('https://example.com'),
      'opener.open_url',
      { url: 'https://example.com' },
    ],
    ['exit', () => process.exit(1), 'process.exit', { code: 1 }],
    ['relaunch', () => process.relaunch(), 'process.restart', {}],
    [
      'emit',
      () => emit('menu-bug-report'),
      'event.emit',
      { event: 'menu-bug-report', payload: null },
    ],
  ]
  it.each(cases)('%s goes out as its operation', async (_label, run, operation, args) => {
    const pending = run()
    expect(last()).toMatchObject({ operation, args })
    settle(true, null)
    await pending
  })

  it('reads the platform name the host handed over', () => {
    expect(os.platform()).toBe('unknown')
    window.__corvaneHost = { platform: 'linux' }
    expect(os.platform()).toBe('linux')
    delete window.__corvaneHost
  })
})

describe('events', () => {
  it('reaches every listener of its name until it unlistens', async () => {
    const seen: unknown[] = []
    const stopA = await listen<{ n: number }>('single-instance', (e) => seen.push(['a', e.payload]))
    await listen('single-instance', (e) => seen.push(['b', e.event]))
    await listen('menu-settings', () => seen.push('other'))
    window.__corvane!.event('single-instance', { n: 1 })
    stopA()
    window.__corvane!.event('single-instance', { n: 2 })
    expect(seen).toEqual([
      ['a', { n: 1 }],
      ['b', 'single-instance'],
      ['b', 'single-instance'],
    ])
  })

  it('keeps delivering when one listener throws', async () => {
    const seen: string[] = []
    await listen('check-for-update', () => {
      throw new Error('broken listener')
    })
    await listen('check-for-update', () => seen.push('second'))
    const error = console.error
    console.error = () => {}
    window.__corvane!.event('check-for-update', null)
    console.error = error
    expect(seen).toEqual(['second'])
  })
})
