// The colour of the dot beside a login's state, wherever that state is shown.
import type { LoginStatus } from './logins'

export const LOGIN_DOTS: Record<LoginStatus, string> = {
  idle: 'bg-surface-500',
  authenticating: 'bg-yellow-400 animate-pulse',
  authenticated: 'bg-green-500',
  error: 'bg-red-500',
}
