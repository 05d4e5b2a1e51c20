// A stand-in for the native side: bridge calls go to handlers registered per operation name.
// Test files route the bridge here with
//   vi.mock('../src/host/bridge', async () => (await import('./fakeHost')).bridgeModule)
// The `sql` operations run against real SQLite (better-sqlite3), binding `$1`, `$2` ... by
// name as the native facility does.
import Database from 'better-sqlite3'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

type Handler = (args: Record<string, unknown>) => unknown

export interface HostCall {
  operation: string
  args: Record<string, unknown>
}

// Kept on the global object so that a test that reloads the modules under test (to start
// from their first access again) still talks to the same fake.
interface FakeState {
  handlers: Map<string, Handler>
  calls: HostCall[]
  logLines: string[]
}
const shared = globalThis as typeof globalThis & { __fakeHost?: FakeState }
const fresh = shared.__fakeHost === undefined
const state: FakeState = (shared.__fakeHost ??= {
  handlers: new Map<string, Handler>(),
  calls: [] as HostCall[],
  logLines: [] as string[],
})
const handlers = state.handlers
export const calls = state.calls
export const logLines = state.logLines

export function handle(operation: string, handler: Handler): void {
  handlers.set(operation, handler)
}

export function resetHost(): void {
  handlers.clear()
  calls.length = 0
  logLines.length = 0
  handle('append_log', ({ line }) => {
    logLines.push(String(line))
    return null
  })
}
if (fresh) resetHost()

function call<T>(operation: string, args: Record<string, unknown> = {}): Promise<T> {
  calls.push({ operation, args })
  const handler = handlers.get(operation)
  // The host takes each call when it is made and answers on a later turn, as the native side
  // does.
  let outcome: Promise<unknown>
  try {
    outcome = handler
      ? Promise.resolve(handler(args))
      : Promise.reject(new Error(`No handler for ${operation}`))
  } catch (error) {
    outcome = Promise.reject(error)
  }
  return new Promise<T>((resolve, reject) => {
    outcome.then(
      (value) => setTimeout(() => resolve(value as T), 0),
      (error: unknown) =>
        setTimeout(() => reject(error instanceof Error ? error.message : String(error)), 0),
    )
  })
}

export const bridgeModule = {
  call,
  listen: async () => () => {},
  emit: async () => {},
}

// The messages of the log lines, without time, level and tag.
export function logged(tag: string, level = 'INFO'): string[] {
  const prefix = new RegExp(`^\\[[^\\]]+\\] \\[${level}\\] \\[${tag}\\] `)
  return logLines.filter((line) => prefix.test(line)).map((line) => line.replace(prefix, ''))
}

type SqlValue = string | number | boolean | null

export interface SqlHost {
  dir: string
  // The open connection of a loaded name, for checks and fixtures.
  open(name: string): Database.Database
  close(): void
}

// `failOn` makes the next statement containing that text fail once, as a broken file would.
export function installSqlHost(): SqlHost & { failOnce(fragment: string): void } {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-sql-'))
  const connections = new Map<string, Database.Database>()
  let failing: string | null = null

  const open = (name: string): Database.Database => {
    const match = /^sqlite:([^/\\]+)$/.exec(name)
    if (!match || match[1].includes('..')) throw new Error(`Invalid database name: ${name}`)
    let db = connections.get(match[1])
    if (!db) {
      db = new Database(join(dir, match[1]))
      db.pragma('foreign_keys = ON')
      connections.set(match[1], db)
    }
    return db
  }

  const prepare = (args: Record<string, unknown>) => {
    const db = open(String(args.db))
    const query = String(args.query)
    if (failing !== null && query.includes(failing)) {
      failing = null
      throw new Error('disk I/O error')
    }
    const statement = db.prepare(query)
    const values = (args.values as SqlValue[] | undefined) ?? []
    const named: Record<string, string | number | null> = {}
    values.forEach((value, index) => {
      named[String(index + 1)] = typeof value === 'boolean' ? (value ? 1 : 0) : value
    })
    return { statement, named }
  }

  handle('sql.load', ({ db }) => {
    open(String(db))
    return db
  })
  handle('sql.execute', (args) => {
    const { statement, named } = prepare(args)
    const result = statement.run(named)
    return {
      rowsAffected: statement.reader ? 0 : result.changes,
      lastInsertId: Number(result.lastInsertRowid),
    }
  })
  handle('sql.select', (args) => {
    const { statement, named } = prepare(args)
    return statement.reader ? statement.all(named) : (statement.run(named), [])
  })
  // One transaction, as the native batch: the first failure rolls every statement back.
  handle('sql.batch', ({ db, statements }) => {
    const list = statements as { query: string; values?: SqlValue[]; rows?: SqlValue[][] }[]
    return open(String(db)).transaction(() =>
      list.map(({ query, values, rows }) => {
        const answer = { rowsAffected: 0, rows: [] as unknown[] }
        for (const one of rows ?? [values ?? []]) {
          const { statement, named } = prepare({ db, query, values: one })
          if (statement.reader) answer.rows.push(...statement.all(named))
          else answer.rowsAffected += statement.run(named).changes
        }
        return answer
      }),
    )()
  })

  return {
    dir,
    open,
    failOnce(fragment) {
      failing = fragment
    },
    close() {
      for (const db of connections.values()) db.close()
      connections.clear()
      rmSync(dir, { recursive: true, force: true })
    },
  }
}

// The credential store as a map; `available` false makes every operation fail as an
// unreachable store does.
export function installCredentialHost() {
  const entries = new Map<string, string>()
  const state = { entries, available: true }
  const check = () => {
    if (!state.available) throw new Error('Credential store unavailable: no Secret Service')
  }
  handle('credentials.get', ({ name }) => {
    check()
    return entries.get(String(name)) ?? null
  })
  handle('credentials.set', ({ name, value }) => {
    check()
    entries.set(String(name), String(value))
    return null
  })
  handle('credentials.delete', ({ name }) => {
    check()
    entries.delete(String(name))
    return null
  })
  return state
}

// The host's HTTP client: `respond` answers each request with a response, a failure text, or
// "hang" (no answer until the page cancels). Keeps every request and which responses were read,
// released or cancelled, so that tests can tell that no response is left open.
export interface FakeHttpRequest {
  method: string
  url: string
  headers: [string, string][]
  body: { kind: string; text?: string; parts?: Record<string, unknown>[] } | null
  acceptInvalidCerts: boolean
}

export interface FakeHttpAnswer {
  status?: number
  statusText?: string
  headers?: [string, string][]
  setCookies?: string[]
  body?: string | Uint8Array
}

export type FakeHttpOutcome = FakeHttpAnswer | { fail: string } | 'hang'

export function installHttpHost(respond: (request: FakeHttpRequest) => FakeHttpOutcome) {
  let nextRid = 1
  const requests: FakeHttpRequest[] = []
  const outcomes = new Map<number, FakeHttpOutcome>()
  const read = new Set<number>()
  const released = new Set<number>()
  const cancelled = new Set<number>()
  const answered = new Set<number>()
  handle('http.fetch', ({ request }) => {
    const rid = nextRid++
    const wire = request as FakeHttpRequest
    requests.push(wire)
    outcomes.set(rid, respond(wire))
    return { rid }
  })
  handle('http.fetch_send', ({ rid }) => {
    const outcome = outcomes.get(Number(rid))!
    if (outcome === 'hang') return new Promise(() => {})
    if ('fail' in outcome) throw new Error(outcome.fail)
    answered.add(Number(rid))
    return {
      status: outcome.status ?? 200,
      statusText: outcome.statusText ?? 'OK',
      url: requests[Number(rid) - 1].url,
      headers: outcome.headers ?? [],
      setCookies: outcome.setCookies ?? [],
    }
  })
  handle('http.fetch_read_body', ({ rid, as }) => {
    read.add(Number(rid))
    const outcome = outcomes.get(Number(rid)) as FakeHttpAnswer
    const body = outcome.body ?? ''
    const bytes = typeof body === 'string' ? new TextEncoder().encode(body) : body
    if (as === 'bytes') return Buffer.from(bytes).toString('base64')
    if (as === 'utf-8') {
      try {
        return new TextDecoder('utf-8', { fatal: true }).decode(bytes)
      } catch {
        return { bytes: Buffer.from(bytes).toString('base64') }
      }
    }
    return new TextDecoder().decode(bytes)
  })
  handle('http.fetch_cancel', ({ rid }) => {
    cancelled.add(Number(rid))
    return null
  })
  handle('http.fetch_cancel_body', ({ rid }) => {
    released.add(Number(rid))
    return null
  })
  // The Cookie header of the host's store, by the origin of the URL asked about.
  const cookies = new Map<string, string>()
  handle('http.cookie_header', ({ url }) => cookies.get(new URL(String(url)).origin) ?? '')
  return {
    requests,
    cancelled,
    cookies,
    // Responses whose head arrived but whose body was neither read nor released.
    open: () => [...answered].filter((rid) => !read.has(rid) && !released.has(rid)),
    header: (request: FakeHttpRequest, name: string) =>
      request.headers
        .filter(([key]) => key.toLowerCase() === name.toLowerCase())
        .map(([, value]) => value),
  }
}
