// The page's start sends the database's lines to the log; a test that reads them wires the
// modules it has just loaded the same way.
export async function logDatabaseLines(db: typeof import('../src/db')): Promise<void> {
  const { logger } = await import('../src/services/logger')
  db.logDatabaseTo((line) => logger.info('db', line))
}
