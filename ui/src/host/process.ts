// Ending or relaunching the program.
import { call } from './bridge'

export function exit(code = 0): Promise<void> {
  return call<void>('process.exit', { code })
}

export function relaunch(): Promise<void> {
  return call<void>('process.restart')
}
