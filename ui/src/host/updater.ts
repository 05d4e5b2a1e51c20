// The host's updater. `check` asks the configured update service for a version above the
// running one; `downloadAndInstall` fetches the offered package, has the host verify its
// signature and put it in place of the program, and reports the download as it goes.
//
// Wire (facility operations, window `main` only):
//   updater.check                  {}      -> null | Update
//   updater.download_and_install   { rid } -> null once installed
// with the event "updater:download" {rid, event, data} for each report of that download.
import { call, listen } from './bridge'

export interface Update {
  // The host's id of the offer; the package address and signature stay on the host's side.
  rid: number
  version: string
  currentVersion: string
  // The release notes.
  body: string
  date: string | null
  // The keys of the update service's answer that the page reads (`force`, `min_version`).
  rawJson: Record<string, unknown> | null
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data: Record<string, never> }

export const DOWNLOAD_EVENT = 'updater:download'

export function check(): Promise<Update | null> {
  return call<Update | null>('updater.check')
}

export async function downloadAndInstall(
  update: Update,
  onEvent: (event: DownloadEvent) => void,
): Promise<void> {
  const unlisten = await listen<DownloadEvent & { rid: number }>(DOWNLOAD_EVENT, ({ payload }) => {
    if (payload.rid === update.rid) onEvent(payload)
  })
  try {
    await call<null>('updater.download_and_install', { rid: update.rid })
  } finally {
    unlisten()
  }
}
