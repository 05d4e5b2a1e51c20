// The operating system the page runs on. The host places its platform name on the page
// before any script runs; a page opened without the host reads as "linux".
declare global {
  interface Window {
    __corvanePlatform?: string
  }
}

export const platformName: string =
  (typeof window !== 'undefined' && window.__corvanePlatform) || 'linux'

export const isMac = platformName === 'macos'
