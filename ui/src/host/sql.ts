// The host's SQLite facility: one native connection per database file, statements run one at
// a time in the order they were sent. Values bind to `$1`, `$2` ... by number; every failure
// rejects with SQLite's own error text.
import { call } from './bridge'

export type SqlValue = string | number | boolean | null

export interface ExecuteResult {
  rowsAffected: number
  lastInsertId: number
}

export type Row = Record<string, unknown>

export interface Database {
  readonly path: string
  execute(query: string, values?: SqlValue[]): Promise<ExecuteResult>
  select<T = Row>(query: string, values?: SqlValue[]): Promise<T[]>
}

// `connection` is a name like "sqlite:corvane.db": a file in the application data folder.
export async function load(connection: string): Promise<Database> {
  const db = await call<string>('sql.load', { db: connection })
  return {
    path: db,
    execute: (query, values = []) => call<ExecuteResult>('sql.execute', { db, query, values }),
    select: <T>(query: string, values: SqlValue[] = []) =>
      call<T[]>('sql.select', { db, query, values }),
  }
}
