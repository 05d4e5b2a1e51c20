// Host events: subscriptions stay on the page; an emitted event reaches every window's
// listeners, this page's own included.
export { emit, listen } from './bridge'
export type { UnlistenFn } from './bridge'
