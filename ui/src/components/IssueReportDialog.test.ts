// The issue report form over the real project store, with a fake host and a fake web service.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, flushPromises, mount } from '@vue/test-utils'
import { calls, handle, installHttpHost, logged, resetHost } from '../../tests/fakeHost'
import type { ProjectRow } from '../db'

vi.mock('../host/bridge', async () => (await import('../../tests/fakeHost')).bridgeModule)
vi.setConfig({ testTimeout: 30_000 })
enableAutoUnmount(afterEach)

let http: ReturnType<typeof installHttpHost>
let logTail = ''

beforeEach(() => {
  resetHost()
  vi.resetModules()
  window.__corvaneHost = { platform: 'linux', serviceUrl: 'http://127.0.0.1:9999' }
  logTail = '[2025-01-31T09:05:07.123Z] [INFO] [mcp] call to http://a.test/x?api_key=abc\n'
  handle('read_logs', () => logTail)
  handle('app.version', () => '0.11.0')
  handle('get_os_info', () => 'Debian GNU/Linux 12')
  handle('get_project_about', () => ({ laravel_version: '11.9.0', php_version: '8.3.1' }))
  http = installHttpHost(() => ({ status: 204 }))
})
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

// The modules were reloaded: the stores and the component share this copy of the state library.
const newPinia = async () => (await import('pinia')).createPinia()

async function openDialog(
  project?: { docker?: Record<string, unknown> },
  pinia?: Awaited<ReturnType<typeof newPinia>>,
) {
  pinia ??= await newPinia()
  if (project) {
    const { useProjectStore } = await import('../stores/project')
    const row: ProjectRow = {
      id: 1,
      name: 'p',
      path: '/srv/p',
      base_url: 'http://p.test',
      auth_token_ref: null,
      settings: JSON.stringify(project.docker ? { docker: project.docker } : {}),
      created_at: '',
      updated_at: '',
    }
    useProjectStore(pinia).activeProject = row
  }
  const { default: IssueReportDialog } = await import('./IssueReportDialog.vue')
  return mount(IssueReportDialog, { attachTo: document.body, global: { plugins: [pinia] } })
}

const sentBody = () => JSON.parse(http.requests[0].body?.text ?? 'null')

// The submission runs through several host calls; it is over once the button is back.
async function submission(dialog: Awaited<ReturnType<typeof openDialog>>) {
  await vi.waitFor(() =>
    expect(dialog.find('[data-testid="issue-report-submit"]').text() ?? '').not.toBe(
      'Submitting...',
    ),
  )
  await flushPromises()
}

describe('IssueReportDialog', () => {
  it.each([
    ['49 characters inside blanks', `   ${'a'.repeat(49)}   `, '1 more characters needed', true],
    ['empty', '', '50 more characters needed', true],
    ['50 characters inside blanks', `  ${'a'.repeat(50)}  `, '54 / 5000', false],
  ])('%s', async (_, text, counter, disabled) => {
    const dialog = await openDialog()
    await dialog.get('[data-testid="issue-report-description"]').setValue(text)
    expect(dialog.get('[data-testid="issue-report-counter"]').text()).toBe(counter)
    expect(dialog.get('[data-testid="issue-report-submit"]').attributes('disabled')).toBe(
      disabled ? '' : undefined,
    )
  })

  it('sends the trimmed description, the masked log and the facts of the active project', async () => {
    const dialog = await openDialog({
      docker: { enabled: true, container_name: 'app', working_dir: '/var/www/html' },
    })
    await dialog
      .get('[data-testid="issue-report-description"]')
      .setValue(`  ${'The route list stays empty after a rescan. '.repeat(2)} `)
    await dialog.get('[data-testid="issue-report-submit"]').trigger('click')
    await vi.waitFor(() =>
      expect(dialog.find('[data-testid="issue-report-done"]').exists()).toBe(true),
    )
    expect(sentBody()).toEqual({
      description:
        'The route list stays empty after a rescan. The route list stays empty after a rescan.',
      logs: '[2025-01-31T09:05:07.123Z] [INFO] [mcp] call to http://a.test/x?api_key=[REDACTED]\n',
      app_version: '0.11.0',
      os: 'Debian GNU/Linux 12',
      laravel_version: '11.9.0',
      php_version: '8.3.1',
      via_docker: true,
    })
    expect(calls.find((c) => c.operation === 'get_project_about')?.args).toMatchObject({
      projectPath: '/srv/p',
    })
    expect(dialog.get('[data-testid="issue-report-done"]').text()).toBe('Report submitted')
    expect(logged('app')).toContain('Issue report submitted successfully')
  })

  it('masks the keys, signatures and fragments of the URLs in the log tail', async () => {
    logTail = [
      '[2025-01-31T09:05:07.123Z] [INFO] [request] Sending GET https://a.test/file?key=k1&sig=s1&page=2',
      '[2025-01-31T09:05:08.123Z] [INFO] [app] back from https://a.test/cb#access_token=t1',
      '',
    ].join('\n')
    const dialog = await openDialog()
    await dialog.get('[data-testid="issue-report-description"]').setValue('y'.repeat(50))
    await dialog.get('[data-testid="issue-report-submit"]').trigger('click')
    await vi.waitFor(() => expect(http.requests).toHaveLength(1))
    expect(sentBody().logs).toBe(
      [
        '[2025-01-31T09:05:07.123Z] [INFO] [request] Sending GET https://a.test/file?key=[REDACTED]&sig=[REDACTED]&page=2',
        '[2025-01-31T09:05:08.123Z] [INFO] [app] back from https://a.test/cb#[REDACTED]',
        '',
      ].join('\n'),
    )
  })

  it('facts held for the project open before are fetched again for this one', async () => {
    const { useProjectAboutStore } = await import('../stores/projectAbout')
    handle('get_project_about', ({ projectPath }) =>
      projectPath === '/srv/old'
        ? { laravel_version: '9.0.0', php_version: '8.0.0' }
        : { laravel_version: '11.9.0', php_version: '8.3.1' },
    )
    const pinia = await newPinia()
    await useProjectAboutStore(pinia).load('/srv/old', null)
    const dialog = await openDialog({}, pinia)
    await dialog.get('[data-testid="issue-report-description"]').setValue('z'.repeat(50))
    await dialog.get('[data-testid="issue-report-submit"]').trigger('click')
    await vi.waitFor(() => expect(http.requests).toHaveLength(1))
    expect(sentBody()).toMatchObject({ laravel_version: '11.9.0', php_version: '8.3.1' })
  })

  it.each([
    ['the log box unticked', false, 'some log line\n'],
    ['an empty log', true, ''],
  ])('without a project and with %s the body has only what it must', async (_, ticked, tail) => {
    logTail = tail
    const dialog = await openDialog()
    await dialog.get('[data-testid="issue-report-description"]').setValue('x'.repeat(50))
    if (!ticked) await dialog.get('[data-testid="issue-report-logs"]').setValue(false)
    await dialog.get('[data-testid="issue-report-submit"]').trigger('click')
    await vi.waitFor(() => expect(http.requests).toHaveLength(1))
    expect(sentBody()).toEqual({
      description: 'x'.repeat(50),
      app_version: '0.11.0',
      os: 'Debian GNU/Linux 12',
      via_docker: false,
    })
  })

  it('keeps the form filled and shows the service message on failure; Ctrl+Enter submits again', async () => {
    http = installHttpHost(() => ({ status: 500, body: 'oops' }))
    const dialog = await openDialog()
    await dialog.get('[data-testid="issue-report-description"]').setValue('y'.repeat(60))
    await dialog
      .get('[data-testid="issue-report-description"]')
      .trigger('keydown', { key: 'Enter', ctrlKey: true })
    await vi.waitFor(() =>
      expect(dialog.find('[data-testid="issue-report-error"]').exists()).toBe(true),
    )
    expect(dialog.get('[data-testid="issue-report-error"]').text()).toBe('Unexpected error (500)')
    expect(
      (dialog.get('[data-testid="issue-report-description"]').element as HTMLTextAreaElement).value,
    ).toBe('y'.repeat(60))
    await dialog
      .get('[data-testid="issue-report-description"]')
      .trigger('keydown', { key: 'Enter', metaKey: true })
    await vi.waitFor(() => expect(http.requests).toHaveLength(2))
    await submission(dialog)
  })

  // Closed any other way than by discarding it, the report opens again with what was typed.
  it.each([
    ['a close from outside', null, 'x'.repeat(75)],
    ['a click beside it', '[data-testid="issue-report-backdrop"]', 'x'.repeat(75)],
    ['Cancel', '[data-testid="issue-report-cancel"]', ''],
    ['Escape', 'escape', ''],
  ])('after %s the text typed is %j', async (_, how, kept) => {
    const pinia = await newPinia()
    const first = await openDialog(undefined, pinia)
    const field = first.get('[data-testid="issue-report-description"]')
    await field.setValue('x'.repeat(75))
    if (how === 'escape') await field.trigger('keydown', { key: 'Escape' })
    else if (how) await first.get(how).trigger('click')
    first.unmount()
    const again = await openDialog(undefined, pinia)
    expect(
      (again.get('[data-testid="issue-report-description"]').element as HTMLTextAreaElement).value,
    ).toBe(kept)
  })

  it('closes on Escape, Cancel and the backdrop, and 2 s after success', async () => {
    const dialog = await openDialog()
    await dialog
      .get('[data-testid="issue-report-description"]')
      .trigger('keydown', { key: 'Escape' })
    await dialog.get('[data-testid="issue-report-cancel"]').trigger('click')
    await dialog.get('[data-testid="issue-report-backdrop"]').trigger('click')
    expect(dialog.emitted('close')).toHaveLength(3)

    await dialog.get('[data-testid="issue-report-description"]').setValue('z'.repeat(50))
    await dialog.get('[data-testid="issue-report-submit"]').trigger('click')
    await vi.waitFor(() =>
      expect(dialog.find('[data-testid="issue-report-done"]').exists()).toBe(true),
    )
    const shownAt = Date.now()
    expect(dialog.emitted('close')).toHaveLength(3)
    await vi.waitFor(() => expect(dialog.emitted('close')).toHaveLength(4), { timeout: 10_000 })
    expect(Date.now() - shownAt).toBeGreaterThanOrEqual(1900)
  })
})
