// Facts about the program itself.
import { call } from './bridge'

export function getVersion(): Promise<string> {
  return call<string>('app.version')
}

export function getName(): Promise<string> {
  return call<string>('app.name')
}
