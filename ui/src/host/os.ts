// The operating system's platform name, handed to the page by the host before its scripts
// run: "linux", "macos" or "windows".
declare global {
  interface Window {
    __corvaneHost?: { platform?: string; automation?: boolean; serviceUrl?: string }
  }
}

export function platform(): string {
  return window.__corvaneHost?.platform ?? 'unknown'
}
