// Opening a web, mail or telephone address with the system's default program.
import { call } from './bridge'

export function openUrl(url: string): Promise<void> {
  return call<void>('opener.open_url', { url })
}
