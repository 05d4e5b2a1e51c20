// One kind of news told to whoever listens, at once and in the order they began to listen. A
// store that others build on tells them what changes this way, so that it never imports them.
export interface Announcer<T> {
  // Answers the function that stops this listener.
  listen(listener: (news: T) => void): () => void
  announce(news: T): void
}

export function createAnnouncer<T>(): Announcer<T> {
  const listeners = new Set<(news: T) => void>()
  return {
    listen(listener) {
      listeners.add(listener)
      return () => listeners.delete(listener)
    },
    announce(news) {
      for (const listener of [...listeners]) listener(news)
    },
  }
}
