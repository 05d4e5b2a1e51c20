// The host's SQLite facility: one native connection per database file, statements run one at
// a time in the order they were sent. Values bind to `$1`, `$2` ... by number; every failure
// rejects with SQLite's own error text. A batch is one call and one transaction: many rows of
// one statement cost a single trip over the bridge, and a failure anywhere leaves nothing.

import { call } from './bridge'

export type SqlValue = string | number | boolean | null

export interface ExecuteResult {
  rowsAffected: number
  lastInsertId: number
}

export type Row = Record<string, unknown>

// `rows` runs the statement once per value list; otherwise once with `values`.
export type BatchStatement =
  { query: string; values?: SqlValue[] } | { query: string; rows: SqlValue[][] }

export interface BatchResult<T = Row> {
  rowsAffected: number
  rows: T[]
}

export interface Database {
  readonly path: string
  execute(query: string, values?: SqlValue[]): Promise<ExecuteResult>
  select<T = Row>(query: string, values?: SqlValue[]): Promise<T[]>
  batch(statements: BatchStatement[]): Promise<BatchResult[]>
}

// `connection` is a name like "sqlite:corvane.db": a file in the application data folder.
export async function load(connection: string): Promise<Database> {
  const db = await call<string>('sql.load', { db: connection })
  return {
    path: db,
    execute: (query, values = []) => call<ExecuteResult>('sql.execute', { db, query, values }),
    select: <T>(query: string, values: SqlValue[] = []) =>
      call<T[]>('sql.select', { db, query, values }),
    batch: (statements) => call<BatchResult[]>('sql.batch', { db, statements }),
  }
}
