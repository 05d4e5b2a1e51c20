// The origins where a session-cookie login succeeded and has not been logged out since, kept in
// the web view's local storage across runs. The host keeps the session cookie between runs too;
// the two together say, after a restart, that the cookie still holds the session a login made.
// A cookie alone would not: the CSRF-cookie request of a failed login also starts a session.
export const KEPT_SESSIONS_KEY = 'corvane:session-origins'

function read(): string[] {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(KEPT_SESSIONS_KEY) ?? '[]')
    return Array.isArray(value) ? value.filter((each) => typeof each === 'string') : []
  } catch {
    return []
  }
}

function write(origins: string[]): void {
  try {
    if (origins.length === 0) localStorage.removeItem(KEPT_SESSIONS_KEY)
    else localStorage.setItem(KEPT_SESSIONS_KEY, JSON.stringify(origins))
  } catch {
    // Without storage a session is only known for the run that made it.
  }
}

export function noteSession(origin: string, held: boolean): void {
  const origins = read().filter((each) => each !== origin)
  write(held ? [...origins, origin] : origins)
}

export function sessionNoted(origin: string): boolean {
  return read().includes(origin)
}

// The cookies of a Cookie header ("a=1; b=2") as name and value pairs.
export function cookiePairs(header: string): [string, string][] {
  return header
    .split(';')
    .map((part) => part.trim())
    .filter((part) => part !== '')
    .map((part) => {
      const at = part.indexOf('=')
      return at < 0 ? [part, ''] : [part.slice(0, at), part.slice(at + 1)]
    })
}
