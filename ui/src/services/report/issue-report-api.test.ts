import { beforeEach, describe, expect, it, vi } from 'vitest'
import { installHttpHost, logged, resetHost } from '../../../tests/fakeHost'
import { classifyAnswer, NETWORK_FAILURE_MESSAGE, submitIssueReport } from './issue-report-api'

vi.mock('../../host/bridge', async () => (await import('../../../tests/fakeHost')).bridgeModule)

beforeEach(() => {
  resetHost()
  window.__corvaneHost = { platform: 'linux', serviceUrl: 'http://127.0.0.1:9999/' }
})

describe('answer classification', () => {
  it.each<[string, number, string, ReturnType<typeof classifyAnswer>]>([
    ['accepted', 204, '', { ok: true }],
    [
      'refused',
      403,
      '{"type":"rate_limited","error":"Too many reports today."}',
      { ok: false, type: 'rate_limited', message: 'Too many reports today.' },
    ],
    [
      'first message of the first field',
      422,
      '{"message":"The given data was invalid.","errors":{"description":["The description is too short.","Other"],"os":["Bad"]}}',
      { ok: false, type: 'validation', message: 'The description is too short.' },
    ],
    [
      'no field listed',
      422,
      '{"message":"Invalid report.","errors":{}}',
      { ok: false, type: 'validation', message: 'Invalid report.' },
    ],
    [
      'server failure',
      500,
      '<html>oops</html>',
      { ok: false, type: 'unknown', message: 'Unexpected error (500)' },
    ],
    [
      '200 instead of 204',
      200,
      '{}',
      { ok: false, type: 'unknown', message: 'Unexpected error (200)' },
    ],
    // Answers that lack what their status promises still tell the user something.
    [
      '403 without its keys',
      403,
      '{"message":"Forbidden"}',
      { ok: false, type: 'unknown', message: 'Unexpected error (403)' },
    ],
    [
      '403 not JSON',
      403,
      'Forbidden',
      { ok: false, type: 'unknown', message: 'Unexpected error (403)' },
    ],
    [
      '422 without errors or message',
      422,
      '{"errors":null}',
      { ok: false, type: 'unknown', message: 'Unexpected error (422)' },
    ],
    ['422 not JSON', 422, '', { ok: false, type: 'unknown', message: 'Unexpected error (422)' }],
  ])('%s', (_, status, body, expected) => {
    expect(classifyAnswer(status, body)).toEqual(expected)
  })
})

describe('submitIssueReport', () => {
  it('posts the report as JSON with the service headers', async () => {
    const http = installHttpHost(() => ({ status: 204 }))
    const report = { description: 'x'.repeat(60), app_version: '0.11.0', via_docker: false }
    expect(await submitIssueReport(report)).toEqual({ ok: true })
    const [sent] = http.requests
    expect(sent.method).toBe('POST')
    expect(sent.url).toBe('http://127.0.0.1:9999/api/v1/issue-reports')
    expect(sent.acceptInvalidCerts).toBe(false)
    expect(JSON.parse(sent.body?.text ?? '')).toEqual(report)
    expect(http.header(sent, 'X-Corvane-Client')).toEqual(['desktop'])
    expect(http.header(sent, 'Content-Type')).toEqual(['application/json'])
    expect(http.header(sent, 'Accept')).toEqual(['application/json'])
  })

  it('an answer that never comes is a network failure, logged', async () => {
    installHttpHost(() => ({
      fail: 'error sending request for url (http://127.0.0.1:9999/api/v1/issue-reports): connection refused',
    }))
    expect(await submitIssueReport({ description: 'd', via_docker: false })).toEqual({
      ok: false,
      type: 'network',
      message: NETWORK_FAILURE_MESSAGE,
    })
    expect(logged('app', 'ERROR')[0]).toMatch(
      /^Issue report submission failed \(network\) \| error sending request/,
    )
  })

  it('sends nothing when the build has no web service', async () => {
    const http = installHttpHost(() => ({ status: 204 }))
    window.__corvaneHost = { platform: 'linux', serviceUrl: '' }
    const result = await submitIssueReport({ description: 'd', via_docker: false })
    expect(result).toEqual({
      ok: false,
      type: 'unavailable',
      message: 'No web service is configured in this build.',
    })
    expect(http.requests).toEqual([])
  })
})
