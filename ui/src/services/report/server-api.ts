// The client of the product's web service: its base address, the JSON headers of every call,
// and POST through the host's HTTP client with certificate checks in force.
//
// The base address is a build setting (VITE_CORVANE_SERVICE_URL; empty for none). A test build
// of the host may hand the page another one, a local stub, at load.
import { send } from '../../host/http'

const BUILT_IN_SERVICE_URL: string =
  import.meta.env.VITE_CORVANE_SERVICE_URL ?? 'https://corvane.dev'
const REQUEST_TIMEOUT_MS = 30_000

export const SERVICE_HEADERS: [string, string][] = [
  ['Content-Type', 'application/json'],
  ['Accept', 'application/json'],
  ['X-Corvane-Client', 'desktop'],
]

// Null when this build has no web service.
export function serviceBaseUrl(): string | null {
  const chosen = window.__corvaneHost?.serviceUrl ?? BUILT_IN_SERVICE_URL
  const trimmed = chosen.replace(/\/+$/, '')
  return trimmed === '' ? null : trimmed
}

export interface ServiceAnswer {
  status: number
  body: string
}

export class ServiceUnavailableError extends Error {}

// Rejects when no answer arrives or its body cannot be read.
export async function postJson(path: string, payload: unknown): Promise<ServiceAnswer> {
  const base = serviceBaseUrl()
  if (base === null)
    throw new ServiceUnavailableError('No web service is configured in this build.')
  const response = await send({
    method: 'POST',
    url: `${base}${path}`,
    headers: SERVICE_HEADERS,
    body: { kind: 'text', text: JSON.stringify(payload) },
    timeoutMs: REQUEST_TIMEOUT_MS,
  })
  return { status: response.status, body: await response.text() }
}
