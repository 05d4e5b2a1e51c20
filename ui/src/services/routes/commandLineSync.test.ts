import { describe, expect, it, vi } from 'vitest'
import {
  handleSecondInstance,
  runCommandLineSync,
  type CommandLine,
  type CommandLineSyncDeps,
  type SecondInstanceDeps,
} from './commandLineSync'

function recorder() {
  const lines: string[] = []
  const log = {
    info: (tag: string, message: string) => lines.push(`INFO [${tag}] ${message}`),
    warn: (tag: string, message: string, error?: unknown) =>
      lines.push(`WARN [${tag}] ${message}${error === undefined ? '' : ` | ${String(error)}`}`),
    error: (tag: string, message: string, error?: unknown) =>
      lines.push(`ERROR [${tag}] ${message}${error === undefined ? '' : ` | ${String(error)}`}`),
  }
  return { lines, log }
}

const stored = new Map([['/projects/app', 7]])

function syncDeps(
  commandLine: Partial<CommandLine> | Error,
  overrides: Partial<CommandLineSyncDeps> = {},
) {
  const { lines, log } = recorder()
  const exits: number[] = []
  const synced: [string, number][] = []
  const deps: CommandLineSyncDeps = {
    commandLine: async () => {
      if (commandLine instanceof Error) throw commandLine
      return { syncCount: 0, path: null, raw: {}, ...commandLine }
    },
    workingFolder: async () => '/projects/app',
    findProjectId: async (path) => stored.get(path) ?? null,
    syncProjectInBackground: async (path, id) => {
      synced.push([path, id])
    },
    exit: async (code) => {
      exits.push(code)
    },
    log,
    ...overrides,
  }
  return { deps, lines, exits, synced }
}

describe('runCommandLineSync', () => {
  it.each<
    [
      string,
      Partial<CommandLine> | Error,
      Partial<CommandLineSyncDeps>,
      boolean,
      number[],
      string[],
    ]
  >([
    [
      'no flag: normal start',
      { raw: { sync: 0 } },
      {},
      false,
      [],
      [
        'INFO [hidden-sync] Checking CLI args...',
        'INFO [hidden-sync] CLI matches: {"sync":0}',
        'INFO [hidden-sync] No --sync flag, normal startup',
      ],
    ],
    [
      'parser unavailable: normal start',
      new Error('no cli'),
      {},
      false,
      [],
      [
        'INFO [hidden-sync] Checking CLI args...',
        'WARN [hidden-sync] CLI plugin error, proceeding normally | Error: no cli',
      ],
    ],
    [
      'stored project: synced, exit 0',
      { syncCount: 1, path: '/projects/app', raw: { sync: 1, path: '/projects/app' } },
      {},
      true,
      [0],
      [
        'INFO [hidden-sync] Checking CLI args...',
        'INFO [hidden-sync] CLI matches: {"sync":1,"path":"/projects/app"}',
        'INFO [hidden-sync] Project path: /projects/app',
        'INFO [hidden-sync] Found project id=7, starting sync...',
        'INFO [hidden-sync] Sync complete, exiting...',
      ],
    ],
    [
      'no --path: the working folder',
      { syncCount: 1, raw: {} },
      {},
      true,
      [0],
      [
        'INFO [hidden-sync] Checking CLI args...',
        'INFO [hidden-sync] CLI matches: {}',
        'INFO [hidden-sync] Project path: /projects/app',
        'INFO [hidden-sync] Found project id=7, starting sync...',
        'INFO [hidden-sync] Sync complete, exiting...',
      ],
    ],
    [
      'unknown path: exit 0',
      { syncCount: 2, path: '/projects/App/', raw: {} },
      {},
      true,
      [0],
      [
        'INFO [hidden-sync] Checking CLI args...',
        'INFO [hidden-sync] CLI matches: {}',
        'INFO [hidden-sync] Project path: /projects/App/',
        'WARN [hidden-sync] Project not found: /projects/App/',
      ],
    ],
    [
      'database fails: exit 1',
      { syncCount: 1, path: '/projects/app', raw: {} },
      { findProjectId: async () => Promise.reject(new Error('file is not a database')) },
      true,
      [1],
      [
        'INFO [hidden-sync] Checking CLI args...',
        'INFO [hidden-sync] CLI matches: {}',
        'INFO [hidden-sync] Project path: /projects/app',
        'ERROR [hidden-sync] Hidden sync failed | Error: file is not a database',
      ],
    ],
    [
      'working folder unreadable: exit 1',
      { syncCount: 1, raw: {} },
      { workingFolder: async () => Promise.reject('Failed to read the working folder') },
      true,
      [1],
      [
        'INFO [hidden-sync] Checking CLI args...',
        'INFO [hidden-sync] CLI matches: {}',
        'ERROR [hidden-sync] Hidden sync failed | Failed to read the working folder',
      ],
    ],
  ])('%s', async (_label, commandLine, overrides, isSyncRun, exits, lines) => {
    const run = syncDeps(commandLine, overrides)
    expect(await runCommandLineSync(run.deps)).toBe(isSyncRun)
    expect(run.exits).toEqual(exits)
    expect(run.lines).toEqual(lines)
  })

  it('waits for the sync before exiting', async () => {
    const order: string[] = []
    const run = syncDeps(
      { syncCount: 1, path: '/projects/app' },
      {
        syncProjectInBackground: async () => {
          await new Promise((resolve) => setTimeout(resolve, 5))
          order.push('synced')
        },
        exit: async (code) => {
          order.push(`exit ${code}`)
        },
      },
    )
    await runCommandLineSync(run.deps)
    expect(order).toEqual(['synced', 'exit 0'])
  })
})

describe('handleSecondInstance', () => {
  function instanceDeps(active: string | null, overrides: Partial<SecondInstanceDeps> = {}) {
    const { lines, log } = recorder()
    const deps: SecondInstanceDeps = {
      findProjectId: async (path) => stored.get(path) ?? (path === '/projects/other' ? 9 : null),
      activeProjectPath: () => active,
      rescan: vi.fn(async () => {}),
      syncProjectInBackground: vi.fn(async () => {}),
      log,
      ...overrides,
    }
    return { deps, lines }
  }

  it.each<
    [string, string[], string, string | null, 'rescan' | 'sync' | 'none', string | undefined]
  >([
    [
      'active project rescans visibly',
      ['corvane', '-s', '-p', '/projects/app'],
      '/',
      '/projects/app',
      'rescan',
      undefined,
    ],
    [
      'another stored project syncs silently',
      ['corvane', '--sync', '--path', '/projects/other'],
      '/',
      '/projects/app',
      'sync',
      '/projects/other',
    ],
    [
      'no sync flag does nothing',
      ['corvane', '-p', '/projects/app'],
      '/',
      '/projects/app',
      'none',
      undefined,
    ],
    [
      'a trailing --path falls back to cwd',
      ['corvane', '-s', '--path'],
      '/projects/other',
      null,
      'sync',
      '/projects/other',
    ],
    [
      'unknown folder does nothing',
      ['corvane', '-s', '-p', '/nowhere'],
      '/',
      '/projects/app',
      'none',
      undefined,
    ],
    [
      'path compared exactly',
      ['corvane', '-s', '-p', '/projects/app/'],
      '/',
      '/projects/app',
      'none',
      undefined,
    ],
  ])('%s', async (_label, args, cwd, active, outcome, syncedPath) => {
    const { deps, lines } = instanceDeps(active)
    await handleSecondInstance({ args, cwd }, deps)
    expect(deps.rescan).toHaveBeenCalledTimes(outcome === 'rescan' ? 1 : 0)
    expect(deps.syncProjectInBackground).toHaveBeenCalledTimes(outcome === 'sync' ? 1 : 0)
    if (syncedPath) expect(deps.syncProjectInBackground).toHaveBeenCalledWith(syncedPath, 9)
    expect(lines).toEqual([])
  })

  it('logs a failed lookup', async () => {
    const { deps, lines } = instanceDeps(null, {
      findProjectId: async () => Promise.reject(new Error('locked')),
    })
    await handleSecondInstance({ args: ['corvane', '-s'], cwd: '/projects/app' }, deps)
    expect(lines).toEqual(['ERROR [hidden-sync] Single-instance sync failed | Error: locked'])
  })
})
