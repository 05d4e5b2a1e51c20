// Text search of the response's text view. Occurrences are found in the text as it is shown and
// handed to the view as positions: the view marks them with elements of its own, so no markup is
// ever built from the body.
import { computed, markRaw, ref, shallowRef, watch } from 'vue'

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

// How much of the text one task of a search reads: a long text is searched over several tasks,
// so that typing in the search box never holds the page for long.
export const SEARCH_SLICE_CHARS = 1 << 18

// A search of the text in slices. `scan` reads the next slice of at most `chars` characters,
// adds the occurrences that start in it to `starts` and answers whether the whole text is read.
// Each slice is lowered on its own: where lower case keeps every length, positions in it are
// positions in the text, and a plain scan finds a million occurrences in a fraction of the
// pattern's time; a slice where it does not is read with the pattern.
export function matchScan(
  text: string,
  query: string,
): { starts: number[]; scan: (chars: number) => boolean } {
  const starts: number[] = []
  const length = query.length
  const needle = query.toLowerCase()
  let at = 0
  const scan = (chars: number): boolean => {
    if (at >= text.length) return true
    const to = Math.min(text.length, at + chars)
    // The slice and the characters after it that an occurrence starting in it may reach.
    const piece = text.slice(at, Math.min(text.length, to + length - 1))
    const lowered = needle.length === length ? piece.toLowerCase() : ''
    let next = to
    if (lowered.length === piece.length) {
      for (
        let found = lowered.indexOf(needle);
        found >= 0 && at + found < to;
        found = lowered.indexOf(needle, found + length)
      ) {
        starts.push(at + found)
        next = Math.max(to, at + found + length)
      }
    } else {
      const pattern = new RegExp(escapeRegExp(query), 'gi')
      // `test` keeps no match object per occurrence.
      while (pattern.test(piece) && at + pattern.lastIndex - length < to) {
        starts.push(at + pattern.lastIndex - length)
        next = Math.max(to, at + pattern.lastIndex)
      }
    }
    at = next
    return at >= text.length
  }
  return { starts, scan }
}

export function findMatches(text: string, query: string): Matches {
  if (!isActiveQuery(query)) return NO_MATCHES
  const search = matchScan(text, query)
  search.scan(Infinity)
  return markRaw({ starts: search.starts, length: query.length })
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
  const matches = shallowRef<Matches>(NO_MATCHES)
  const count = computed(() => matches.value.starts.length)
  // The search under way: its first slice is read at once, each later one in a task of its own,
  // and a change of the text or the search text drops it for a new one.
  let round = 0
  // The text is read only while a search is asked for: reading it may lay out a whole body.
  watch(
    () =>
      open.value && isActiveQuery(query.value) ? { searched: query.value, shown: text() } : null,
    (asked) => {
      const own = ++round
      if (asked === null) {
        matches.value = NO_MATCHES
        return
      }
      const { searched, shown } = asked
      const search = matchScan(shown, searched)
      let slices = 0
      const slice = () => {
        if (own !== round) return
        const before = search.starts.length
        const done = search.scan(SEARCH_SLICE_CHARS)
        matches.value = markRaw({ starts: search.starts, length: searched.length })
        // The first occurrence lay past the first slice: the view is asked again to show it.
        if (slices > 0 && before === 0 && search.starts.length > 0) scrollRequests.value++
        slices++
        if (!done) setTimeout(slice, 0)
      }
      slice()
    },
    { immediate: true, flush: 'sync' },
  )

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
