import { describe, expect, it } from 'vitest'
import { paneHeightFromPointer, storedPaneHeight } from './paneHeight'

describe('request pane height', () => {
  it.each<[string | null, number]>([
    [null, 200],
    ['abc', 200],
    ['0', 200],
    ['', 200],
    ['320', 320],
  ])('stored %j starts at %i', (text, height) => {
    expect(storedPaneHeight(text)).toBe(height)
  })

  it.each<[string, number, number]>([
    ['above the top keeps 80', 40, 80],
    ['below the bottom keeps 80 above the lower edge', 900, 420],
    ['inside follows the pointer', 300, 200],
  ])('a drag %s', (_label, pointer, height) => {
    expect(paneHeightFromPointer(pointer, 100, 500)).toBe(height)
  })

  it('the upper bound wins in a low area', () => {
    expect(paneHeightFromPointer(150, 100, 120)).toBe(40)
  })
})
