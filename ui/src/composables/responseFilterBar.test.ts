import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import type { FilterResult } from '../services/response/filterResult'
import { filterJsonPath } from '../services/response/jsonPathFilter'
import { useFilterBar } from './responseFilterBar'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

function bar(run: (expression: string) => FilterResult) {
  const scope = effectScope()
  const spy = vi.fn(run)
  const filter = scope.run(() => useFilterBar(spy))!
  return { filter, spy, scope }
}

const body = '[{"id":1},{"id":2}]'

describe('the filter bar', () => {
  it('runs once, 300 ms after the last of ten quick keystrokes', () => {
    const { filter, spy } = bar((expression) => filterJsonPath(body, expression))
    const typed = '$[0].id   '
    for (let length = 1; length <= typed.length; length++) {
      filter.input(typed.slice(0, length))
      vi.advanceTimersByTime(100)
    }
    expect(spy).not.toHaveBeenCalled()
    vi.advanceTimersByTime(199)
    expect(spy).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(spy).toHaveBeenCalledTimes(1)
    expect(spy).toHaveBeenCalledWith('$[0].id')
    expect(filter.result.value).toBe('1')
  })

  it.each([
    ['a failure with its text', { success: false, error: 'No matches' }, 'No matches'],
    ['a failure without text', { success: false }, 'Invalid expression'],
    ['a failure with an empty text', { success: false, error: '' }, 'Invalid expression'],
  ])('keeps the last result on screen after %s', (_name, failed: FilterResult, shown) => {
    const answers: FilterResult[] = [{ success: true, data: 'kept' }, failed]
    const { filter } = bar(() => answers.shift()!)
    filter.input('$.a')
    vi.advanceTimersByTime(300)
    filter.input('$.b')
    vi.advanceTimersByTime(300)
    expect(filter.result.value).toBe('kept')
    expect(filter.error.value).toBe(shown)
  })

  it('clears the error with the next success, and the result with a success without data', () => {
    const answers: FilterResult[] = [
      { success: false, error: 'bad' },
      { success: true, data: 'x' },
      { success: true },
    ]
    const { filter } = bar(() => answers.shift()!)
    for (const expected of [
      ['bad', null],
      ['', 'x'],
      ['', null],
    ]) {
      filter.input('e')
      vi.advanceTimersByTime(300)
      expect([filter.error.value, filter.result.value]).toEqual(expected)
    }
  })

  it('a blank expression clears result and error without running the filter', () => {
    const { filter, spy } = bar(() => ({ success: true, data: 'x' }))
    filter.input('$')
    vi.advanceTimersByTime(300)
    filter.error.value = 'left over'
    filter.input('   ')
    vi.advanceTimersByTime(300)
    expect(spy).toHaveBeenCalledTimes(1)
    expect([filter.error.value, filter.result.value]).toEqual(['', null])
  })

  it.each([
    ['clearing', 'clear', true],
    ['closing', 'close', false],
  ] as const)(
    '%s empties expression, error and result, cancels a pending run, and leaves the bar open: %s',
    (_name, action, staysOpen) => {
      const { filter, spy } = bar(() => ({ success: true, data: 'x' }))
      filter.open.value = true
      filter.input('$')
      vi.advanceTimersByTime(300)
      filter.error.value = 'e'
      filter.input('$.a')
      filter[action]()
      vi.advanceTimersByTime(1000)
      expect(spy).toHaveBeenCalledTimes(1)
      expect([
        filter.open.value,
        filter.expression.value,
        filter.error.value,
        filter.result.value,
      ]).toEqual([staysOpen, '', '', null])
    },
  )

  it('cancels a pending run when its view goes away', () => {
    const { filter, spy, scope } = bar(() => ({ success: true, data: 'x' }))
    filter.input('$')
    scope.stop()
    vi.advanceTimersByTime(1000)
    expect(spy).not.toHaveBeenCalled()
  })
})
