// A small seeded generator for the property tests, so that a failing input can be found again.
export function seededRandom(seed: number) {
  let state = seed >>> 0 || 1
  const next = () => {
    state ^= state << 13
    state >>>= 0
    state ^= state >>> 17
    state ^= state << 5
    state >>>= 0
    return state / 0x100000000
  }
  const below = (n: number) => Math.floor(next() * n)
  const pick = <T>(items: readonly T[]): T => items[below(items.length)]
  return { next, below, pick }
}

export type SeededRandom = ReturnType<typeof seededRandom>
