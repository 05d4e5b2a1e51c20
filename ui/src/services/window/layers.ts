// How the page's parts stack, as z-index values, from the bottom up. The layout and the
// settings page are each one layer at the bottom, so that what stacks inside them (the JSON
// viewer's gutters and search panel carry z-indexes of their own) stays beneath everything
// that floats. Parts that share a value never need to cover one another.
export const LAYERS = {
  layout: 0,
  menu: 40,
  toast: 40,
  quickview: 50,
  safetyConfirm: 50,
  issueReport: 60,
  confirm: 70,
  updateOverlay: 80,
  tooltip: 80,
} as const
