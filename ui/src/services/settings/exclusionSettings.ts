// Editing the two ways of hiding routes: the permanently excluded route keys and the URI
// patterns.

// A route key split at its first colon: the URI itself may hold colons.
export function splitRouteKey(key: string): { method: string; uri: string } {
  const at = key.indexOf(':')
  return at < 0 ? { method: key, uri: '' } : { method: key.slice(0, at), uri: key.slice(at + 1) }
}

export interface AddedPattern {
  // The list to store, or null when nothing is to be stored.
  patterns: string[] | null
  // What the field holds afterwards.
  buffer: string
}

export function addPattern(patterns: readonly string[], buffer: string): AddedPattern {
  const trimmed = buffer.trim()
  if (trimmed === '') return { patterns: null, buffer }
  const pattern = trimmed.startsWith('/') ? trimmed : `/${trimmed}`
  if (patterns.includes(pattern)) return { patterns: null, buffer: '' }
  return { patterns: [...patterns, pattern], buffer: '' }
}

export function removePattern(patterns: readonly string[], pattern: string): string[] {
  return patterns.filter((entry) => entry !== pattern)
}

// Edits of one list that run strictly one after another, each reading the list only when its
// turn comes, so that two quick clicks never undo each other.
export function oneAtATime(): (task: () => Promise<void>) => Promise<void> {
  let tail: Promise<void> = Promise.resolve()
  return (task) => {
    const turn = tail.then(task, task)
    tail = turn.catch(() => undefined)
    return turn
  }
}
