// Reads a second launch's argument list (program path first) for a sync request.
// Values joined to their flag ("--path=x") are not recognised, like the native parser's
// separate-word form.

export interface SyncRequest {
  sync: boolean
  path: string | null
}

function valueAfter(args: readonly string[], flag: string): string | null | undefined {
  const at = args.indexOf(flag)
  if (at === -1) return undefined
  return at + 1 < args.length ? args[at + 1] : null
}

export function parseSyncArgs(args: readonly string[]): SyncRequest {
  const sync = args.some((arg) => arg === '--sync' || arg === '-s')
  const long = valueAfter(args, '--path')
  const path = long !== undefined ? long : (valueAfter(args, '-p') ?? null)
  return { sync, path }
}
