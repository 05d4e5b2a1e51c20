// The silent command-line sync run (`--sync`, optionally `--path`) and the sync that a second
// launch asks the running instance for. Their collaborators come in as functions so that the
// exits and log lines can be checked without a window.
import { parseSyncArgs } from './backgroundSync'

const TAG = 'hidden-sync'

export interface SyncLog {
  info(tag: string, message: string): void
  warn(tag: string, message: string, error?: unknown): void
  error(tag: string, message: string, error?: unknown): void
}

export interface CommandLine {
  // How often `--sync`/`-s` occurred, and the value of `--path`/`-p` when given.
  syncCount: number
  path: string | null
  // The parser's answer as it came, for the log.
  raw: unknown
}

export interface CommandLineSyncDeps {
  commandLine(): Promise<CommandLine>
  workingFolder(): Promise<string>
  findProjectId(path: string): Promise<number | null>
  syncProjectInBackground(path: string, id: number): Promise<void>
  exit(code: number): Promise<void>
  log: SyncLog
}

// Answers true when this run was a sync run; the normal start must then not happen.
export async function runCommandLineSync(deps: CommandLineSyncDeps): Promise<boolean> {
  const { log } = deps
  log.info(TAG, 'Checking CLI args...')
  let commandLine: CommandLine
  try {
    commandLine = await deps.commandLine()
  } catch (error) {
    log.warn(TAG, 'CLI plugin error, proceeding normally', error)
    return false
  }
  log.info(TAG, `CLI matches: ${JSON.stringify(commandLine.raw)}`)
  if (commandLine.syncCount < 1) {
    log.info(TAG, 'No --sync flag, normal startup')
    return false
  }
  try {
    const path = commandLine.path ? commandLine.path : await deps.workingFolder()
    log.info(TAG, `Project path: ${path}`)
    const id = await deps.findProjectId(path)
    if (id === null) {
      log.warn(TAG, `Project not found: ${path}`)
      await deps.exit(0)
      return true
    }
    log.info(TAG, `Found project id=${id}, starting sync...`)
    await deps.syncProjectInBackground(path, id)
    log.info(TAG, 'Sync complete, exiting...')
  } catch (error) {
    log.error(TAG, 'Hidden sync failed', error)
    await deps.exit(1)
    return true
  }
  await deps.exit(0)
  return true
}

export interface SecondInstancePayload {
  args: string[]
  cwd: string
}

export interface SecondInstanceDeps {
  findProjectId(path: string): Promise<number | null>
  activeProjectPath(): string | null
  rescan(): Promise<void>
  syncProjectInBackground(path: string, id: number): Promise<void>
  log: SyncLog
}

export async function handleSecondInstance(
  payload: SecondInstancePayload,
  deps: SecondInstanceDeps,
): Promise<void> {
  try {
    const request = parseSyncArgs(Array.isArray(payload?.args) ? payload.args : [])
    if (!request.sync) return
    const path = request.path ? request.path : payload.cwd
    const id = await deps.findProjectId(path)
    if (id === null) return
    if (deps.activeProjectPath() === path) await deps.rescan()
    else await deps.syncProjectInBackground(path, id)
  } catch (error) {
    deps.log.error(TAG, 'Single-instance sync failed', error)
  }
}
