// Whether the page runs on macOS, fixed at load from the platform name the host hands over.
import { platform } from '../host/os'

export const platformName: string = platform()

export const isMac = platformName === 'macos'
