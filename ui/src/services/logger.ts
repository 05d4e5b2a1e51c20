// The interface's lines in the program's log file. Writes are sent in call order and never
// awaited; the log never fails or slows its callers.
import { appendLog, readLogs, rotateLog } from '../host/commands'
import { redactText } from './request/redaction'

export type LogLevel = 'INFO' | 'WARN' | 'ERROR'
export type LogTag =
  'app' | 'db' | 'project' | 'scanner' | 'request' | 'updater' | 'hidden-sync' | 'mcp'

export const LOG_READ_BYTES = 65536

// The text of a failure for a message: an error's message, anything else as text.
export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

// A value that is not an error is written in its text form, as the platform gives it.
function errorText(error: unknown): string {
  if (error instanceof Error) return error.stack || error.message
  try {
    return String(error)
  } catch {
    // an object without a prototype has no text form of its own
    return Object.prototype.toString.call(error)
  }
}

export function formatLogLine(
  level: LogLevel,
  tag: LogTag,
  message: string,
  time: Date,
  error?: unknown,
): string {
  // The log travels with issue reports: no URL in it keeps user information or secret-looking
  // query values, whoever wrote the line.
  const line = `[${time.toISOString()}] [${level}] [${tag}] ${redactText(message)}`
  return error === undefined ? line : `${line} | ${redactText(errorText(error))}`
}

function write(level: LogLevel, tag: LogTag, message: string, error?: unknown): void {
  const line = formatLogLine(level, tag, message, new Date(), error)
  appendLog(line).catch(() => {})
}

export const logger = {
  info(tag: LogTag, message: string): void {
    write('INFO', tag, message)
  },
  warn(tag: LogTag, message: string, error?: unknown): void {
    write('WARN', tag, message, error)
  },
  error(tag: LogTag, message: string, error?: unknown): void {
    write('ERROR', tag, message, error)
  },
  async getLogs(): Promise<string> {
    try {
      const text = await readLogs(LOG_READ_BYTES)
      return typeof text === 'string' ? text : ''
    } catch {
      return ''
    }
  },
  async rotate(): Promise<void> {
    try {
      await rotateLog()
    } catch {
      // a failed rotation leaves the file as it was
    }
  },
}
