import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import DownloadProgressOverlay from './DownloadProgressOverlay.vue'
import type { ProgressReport } from '../services/update/updater'

describe('DownloadProgressOverlay', () => {
  function overlay(props: { progress: ProgressReport; error?: string | null; forced?: boolean }) {
    return mount(DownloadProgressOverlay, { props: { error: null, forced: false, ...props } })
  }

  it('shows the share of a known total and an indeterminate bar without one', async () => {
    const known = overlay({
      progress: { totalBytes: 2 * 1048576, downloadedBytes: 1048576 + 1536, finished: false },
    })
    expect(known.get('[data-testid="update-bar-fill"]').attributes('style')).toContain('width: 50%')
    expect(known.get('[data-testid="update-size"]').text()).toBe('1.0 MB / 2.0 MB')
    const unknown = overlay({
      progress: { totalBytes: null, downloadedBytes: 1536, finished: false },
    })
    expect(unknown.find('[data-testid="update-bar-indeterminate"]').exists()).toBe(true)
    expect(unknown.get('[data-testid="update-size"]').text()).toBe('1.5 KB')
  })

  it.each([
    [false, ['update-cancel', 'update-retry']],
    [true, ['update-retry']],
  ])('a failure (forced %s) offers %j', async (forced, buttons) => {
    const failed = overlay({
      progress: { totalBytes: null, downloadedBytes: 0, finished: false },
      error: 'Update rejected',
      forced,
    })
    expect(failed.text()).toContain('Update failed')
    expect(failed.get('[data-testid="update-error"]').text()).toBe('Update rejected')
    expect(failed.findAll('button').map((b) => b.attributes('data-testid'))).toEqual(buttons)
    await failed.get('[data-testid="update-retry"]').trigger('click')
    expect(failed.emitted('retry')).toHaveLength(1)
  })
})
