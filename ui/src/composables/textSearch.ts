// Text search of the response's text view. Matches are found in the text as it is shown and
// only then is each piece escaped for markup, so a search can never land inside an entity such
// as `&lt;`; the marked markup is sanitised before it is shown, allowing nothing but the marks.
import DOMPurify from 'dompurify'
import { computed, ref } from 'vue'

export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')
}

function escapeRegExp(text: string): string {
  return text.replace(/[\\^$.*+?()[\]{}|/-]/g, '\\$&')
}

// A search text of blanks only searches nothing; any other is used as typed, blanks included.
export function isActiveQuery(query: string): boolean {
  return query.trim() !== ''
}

// Start and end of each occurrence, literal and ignoring letter case, in text order.
export function findMatches(text: string, query: string): [number, number][] {
  if (!isActiveQuery(query)) return []
  const pattern = new RegExp(escapeRegExp(query), 'gi')
  const found: [number, number][] = []
  for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
    found.push([match.index, match.index + match[0].length])
  }
  return found
}

export function markMatches(text: string, matches: [number, number][], active: number): string {
  const pieces: string[] = []
  let at = 0
  matches.forEach(([start, end], index) => {
    pieces.push(escapeHtml(text.slice(at, start)))
    const name = index === active ? 'active-match' : 'search-match'
    pieces.push(`<mark class="${name}">${escapeHtml(text.slice(start, end))}</mark>`)
    at = end
  })
  pieces.push(escapeHtml(text.slice(at)))
  return DOMPurify.sanitize(pieces.join(''), { ALLOWED_TAGS: ['mark'], ALLOWED_ATTR: ['class'] })
}

// The next or previous match, wrapping around at either end; nothing moves without matches.
export function stepMatch(active: number, count: number, direction: 1 | -1): number {
  if (count === 0) return active
  return (active + direction + count) % count
}

// The search state of one text view. `html` is the marked text, or null while there is nothing to
// mark; `scrollRequests` grows whenever the active match should be scrolled into view.
export function useTextSearch(text: () => string) {
  const open = ref(false)
  const query = ref('')
  const active = ref(0)
  const scrollRequests = ref(0)
  const matches = computed(() => (open.value ? findMatches(text(), query.value) : []))
  const count = computed(() => matches.value.length)
  const html = computed(() => (matches.value.length > 0 ? markMatches(text(), matches.value, active.value) : null))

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
    html,
    scrollRequests,
    setQuery,
    next: () => step(1),
    previous: () => step(-1),
    close,
  }
}

export type TextSearch = ReturnType<typeof useTextSearch>
