// The answer of the response filters, and the rules both filters share.

export interface FilterResult {
  success: boolean
  // The filtered text; absent when the expression was blank.
  data?: string
  // Why the filter gave nothing; present when `success` is false.
  error?: string
}

// Counted in UTF-16 code units, as the page counts text length: each run parses the whole body again.
export const FILTER_SIZE_CAP = 5 * 1024 * 1024

export const TOO_LARGE = 'Response too large for filtering (>5MB)'
export const NO_MATCHES = 'No matches'
// The result is held to the same cap as the body: matches that nest in one another can make it
// far larger than the body they come from.
export const RESULT_TOO_LARGE = 'Filter result too large to show (>5MB)'

// The checks that come before any parsing: a blank expression filters nothing, and a body above
// the cap is refused whatever the expression.
export function precheck(text: string, expression: string): FilterResult | null {
  if (expression.trim() === '') return { success: true }
  if (text.length > FILTER_SIZE_CAP) return { success: false, error: TOO_LARGE }
  return null
}

// A thrown value as a failure: its message when it is an error object with one, else `fallback`.
export function failure(thrown: unknown, fallback: string): FilterResult {
  const message =
    typeof thrown === 'object' &&
    thrown !== null &&
    typeof (thrown as { message?: unknown }).message === 'string'
      ? (thrown as { message: string }).message
      : ''
  return { success: false, error: message || fallback }
}
