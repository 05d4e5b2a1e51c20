import { beforeEach, describe, expect, it, vi } from 'vitest'
import { calls, handle, logLines, resetHost } from '../../tests/fakeHost'
import { formatLogLine, logger } from './logger'

vi.mock('../host/bridge', async () => (await import('../../tests/fakeHost')).bridgeModule)

beforeEach(() => resetHost())

const at = new Date(Date.UTC(2025, 0, 31, 9, 5, 7, 123))

describe('log lines', () => {
  const withStack = new Error('boom')
  withStack.stack = 'Error: boom\n    at scan (app.ts:1:1)'
  const withoutStack = new Error('plain')
  withoutStack.stack = ''

  it.each<[string, unknown[], string]>([
    ['no error', [], '[2025-01-31T09:05:07.123Z] [WARN] [db] saved'],
    [
      'an error with a stack',
      [withStack],
      '[2025-01-31T09:05:07.123Z] [WARN] [db] saved | Error: boom\n    at scan (app.ts:1:1)',
    ],
    [
      'an error without a stack',
      [withoutStack],
      '[2025-01-31T09:05:07.123Z] [WARN] [db] saved | plain',
    ],
    [
      'a plain text',
      ['no such table: routes'],
      '[2025-01-31T09:05:07.123Z] [WARN] [db] saved | no such table: routes',
    ],
    ['a number', [42], '[2025-01-31T09:05:07.123Z] [WARN] [db] saved | 42'],
    ['an object', [{ code: 5 }], '[2025-01-31T09:05:07.123Z] [WARN] [db] saved | [object Object]'],
    [
      'an object with a text form',
      [{ toString: () => 'HTTP 500' }],
      '[2025-01-31T09:05:07.123Z] [WARN] [db] saved | HTTP 500',
    ],
    [
      'an object without a prototype',
      [Object.create(null)],
      '[2025-01-31T09:05:07.123Z] [WARN] [db] saved | [object Object]',
    ],
    ['a list', [['a', 'b']], '[2025-01-31T09:05:07.123Z] [WARN] [db] saved | a,b'],
  ])('%s', (_label, error, expected) => {
    expect(formatLogLine('WARN', 'db', 'saved', at, ...(error as [unknown]))).toBe(expected)
  })

  it('masks user information and secret query values in the message and the error, whoever wrote them', () => {
    expect(
      formatLogLine(
        'ERROR',
        'project',
        'Opening http://u:p@app.test/?api_key=k&page=2',
        at,
        new Error('bad url http://app.test/?token=t'),
      ),
    ).toMatch(
      /^\[[^\]]+\] \[ERROR\] \[project\] Opening http:\/\/\[REDACTED\]@app.test\/\?api_key=\[REDACTED\]&page=2 \| Error: bad url http:\/\/app.test\/\?token=\[REDACTED\]/,
    )
  })

  it('sends each line through append_log in call order without waiting', () => {
    const console = vi.spyOn(globalThis.console, 'log')
    logger.info('app', 'one')
    logger.warn('project', 'two')
    logger.error('hidden-sync', 'three', 'why')
    expect(logLines.map((l) => l.replace(/^\[[^\]]+\] /, ''))).toEqual([
      '[INFO] [app] one',
      '[WARN] [project] two',
      '[ERROR] [hidden-sync] three | why',
    ])
    expect(logLines[0]).toMatch(/^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] /)
    expect(console).not.toHaveBeenCalled()
  })

  it('a failing append_log is ignored', async () => {
    handle('append_log', () => {
      throw new Error('Failed to open log file: denied')
    })
    expect(() => logger.error('app', 'lost')).not.toThrow()
    await new Promise((resolve) => setTimeout(resolve, 5))
  })
})

describe('reading and rotating', () => {
  it('getLogs asks for 64 KiB and answers the text', async () => {
    handle('read_logs', () => 'line\n')
    expect(await logger.getLogs()).toBe('line\n')
    expect(calls.at(-1)).toEqual({ operation: 'read_logs', args: { maxBytes: 65536 } })
  })

  it('getLogs answers an empty text when the file cannot be read', async () => {
    handle('read_logs', () => {
      throw new Error('Failed to open log file: No such file or directory')
    })
    expect(await logger.getLogs()).toBe('')
  })

  it('a failed rotation is ignored', async () => {
    handle('rotate_log', () => {
      throw new Error('Failed to rotate')
    })
    await expect(logger.rotate()).resolves.toBeUndefined()
  })
})
