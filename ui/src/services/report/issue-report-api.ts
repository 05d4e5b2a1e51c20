// The issue report call and the classification of the web service's answer.
import { logger } from '../logger'
import { postJson, ServiceUnavailableError } from './server-api'

export const ISSUE_REPORT_PATH = '/api/v1/issue-reports'
export const NETWORK_FAILURE_MESSAGE =
  'Could not connect to the server. Check your internet connection.'

export interface IssueReport {
  description: string
  logs?: string
  app_version?: string
  os?: string
  laravel_version?: string
  php_version?: string
  via_docker: boolean
}

export type SubmissionResult = { ok: true } | { ok: false; type: string; message: string }

function parsed(body: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(body)
    return value !== null && typeof value === 'object' && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null
  } catch {
    return null
  }
}

function firstFieldMessage(errors: unknown): string | null {
  if (errors === null || typeof errors !== 'object' || Array.isArray(errors)) return null
  const [first] = Object.values(errors as Record<string, unknown>)
  if (Array.isArray(first) && typeof first[0] === 'string') return first[0]
  return typeof first === 'string' ? first : null
}

// An answer that lacks what its status promises counts as an unexpected one, so that a failure
// never passes without a message.
export function classifyAnswer(status: number, body: string): SubmissionResult {
  const unexpected: SubmissionResult = {
    ok: false,
    type: 'unknown',
    message: `Unexpected error (${status})`,
  }
  if (status === 204) return { ok: true }
  const json = parsed(body)
  if (status === 403) {
    if (typeof json?.type === 'string' && typeof json.error === 'string') {
      return { ok: false, type: json.type, message: json.error }
    }
    return unexpected
  }
  if (status === 422) {
    const message =
      firstFieldMessage(json?.errors) ?? (typeof json?.message === 'string' ? json.message : null)
    return message !== null ? { ok: false, type: 'validation', message } : unexpected
  }
  return unexpected
}

// Never throws.
export async function submitIssueReport(report: IssueReport): Promise<SubmissionResult> {
  let answer
  try {
    answer = await postJson(ISSUE_REPORT_PATH, report)
  } catch (error) {
    if (error instanceof ServiceUnavailableError)
      return { ok: false, type: 'unavailable', message: error.message }
    logger.error('app', 'Issue report submission failed (network)', error)
    return { ok: false, type: 'network', message: NETWORK_FAILURE_MESSAGE }
  }
  return classifyAnswer(answer.status, answer.body)
}
