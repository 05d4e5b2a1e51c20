// Text search of the response's text view. Occurrences are found in the text as it is shown and
// handed to the view as positions: the view marks them with elements of its own, so no markup is
// ever built from the body.
import { computed, markRaw, ref } from 'vue'

function escapeRegExp(text: string): string {
  return text.replace(/[\\^$.*+?()[\]{}|/-]/g, '\\$&')
}

// A search text of blanks only searches nothing; any other is used as typed, blanks included.
export function isActiveQuery(query: string): boolean {
  return query.trim() !== ''
}

// Every occurrence of the search text, literal and ignoring letter case, in text order. Without
// the Unicode flag a case-insensitive pattern matches one code unit for each of its own, so every
// occurrence is as long as the search text and only its start needs keeping.
export interface Matches {
  starts: number[]
  length: number
}

export const NO_MATCHES: Matches = markRaw({ starts: [], length: 0 })

// `lowered` is the text in lower case, when the caller keeps it between searches. Where lower
// case keeps every length, positions in it are positions in the text, and a plain scan of it
// finds a million occurrences in a fraction of the pattern's time.
export function findMatches(text: string, query: string, lowered = text.toLowerCase()): Matches {
  if (!isActiveQuery(query)) return NO_MATCHES
  const starts: number[] = []
  const needle = query.toLowerCase()
  if (lowered.length === text.length && needle.length === query.length) {
    for (
      let at = lowered.indexOf(needle);
      at >= 0;
      at = lowered.indexOf(needle, at + needle.length)
    )
      starts.push(at)
    return markRaw({ starts, length: query.length })
  }
  const pattern = new RegExp(escapeRegExp(query), 'gi')
  // `test` keeps no match object per occurrence.
  while (pattern.test(text)) starts.push(pattern.lastIndex - query.length)
  return markRaw({ starts, length: query.length })
}

// The next or previous match, wrapping around at either end; nothing moves without matches.
export function stepMatch(active: number, count: number, direction: 1 | -1): number {
  if (count === 0) return active
  return (active + direction + count) % count
}

// The search state of one text view. `scrollRequests` grows whenever the active match should be
// scrolled into view.
export function useTextSearch(text: () => string) {
  const open = ref(false)
  const query = ref('')
  const active = ref(0)
  const scrollRequests = ref(0)
  // Kept while the search is open, so that each keystroke scans it again without lowering it again.
  const lowered = computed(() => (open.value ? text().toLowerCase() : ''))
  const matches = computed(() =>
    open.value ? findMatches(text(), query.value, lowered.value) : NO_MATCHES,
  )
  const count = computed(() => matches.value.starts.length)

  function setQuery(value: string): void {
    query.value = value
    active.value = 0
    scrollRequests.value++
  }

  function step(direction: 1 | -1): void {
    if (count.value === 0) return
    active.value = stepMatch(active.value, count.value, direction)
    scrollRequests.value++
  }

  function close(): void {
    open.value = false
    query.value = ''
    active.value = 0
  }

  return {
    open,
    query,
    active,
    count,
    matches,
    scrollRequests,
    setQuery,
    next: () => step(1),
    previous: () => step(-1),
    close,
  }
}

export type TextSearch = ReturnType<typeof useTextSearch>
