// @vitest-environment node
// The dev server's stand-in host (dev/fakeHostPlugin.ts) answers every host operation the page
// calls: under `npm run dev` a call without an answer fails and logs a warning.
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { expect, it } from 'vitest'
import { startHost } from '../dev/fakeHostPlugin.ts'

const sources = fileURLToPath(new URL('../src', import.meta.url))

// The operations named in the page's own host calls, `call('name'` or `call<T>('name'`.
function pageOperations(): string[] {
  const found = new Set<string>()
  const files = readdirSync(sources, { recursive: true, encoding: 'utf8' }).filter(
    (file) => /\.(ts|vue)$/.test(file) && !file.endsWith('.test.ts'),
  )
  for (const file of files) {
    const text = readFileSync(join(sources, file), 'utf8')
    for (const match of text.matchAll(/\bcall(?:<[^(]*>)?\(\s*'([a-z_.]+)'/g)) found.add(match[1])
  }
  return [...found].sort()
}

// Left unanswered on purpose: the stand-in announces no update, so none is ever installed.
const unanswered = new Set(['updater.download_and_install'])

it('answers every host operation the page calls', async () => {
  const operations = pageOperations()
  // The search found the page's calls: the menu's, the database's, the requests'.
  expect(operations).toEqual(
    expect.arrayContaining(['menu.set_enabled', 'sql.select', 'http.fetch', 'dialog.open']),
  )
  const host = await startHost()
  try {
    const missing: string[] = []
    for (const operation of operations.filter((name) => !unanswered.has(name))) {
      // Any answer or refusal of the operation's own will do; only a missing handler counts.
      const outcome = await host.call(operation, {}).then(
        () => '',
        (error: unknown) => String(error),
      )
      if (outcome === `No handler for ${operation}`) missing.push(operation)
    }
    expect(missing).toEqual([])
  } finally {
    host.close()
  }
})
