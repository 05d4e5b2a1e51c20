import { describe, expect, it } from 'vitest'
import { storedSidebarWidth, widthFromPointer } from './sidebarWidth'

describe('storedSidebarWidth', () => {
  it.each<[string | null, number]>([
    [null, 288],
    ['', 288],
    ['abc', 288],
    ['0', 288],
    ['NaN', 288],
    ['Infinity', 288],
    ['300', 300],
    ['1000', 1000],
    ['250.5', 250.5],
  ])('%j reads as %d', (stored, width) => {
    expect(storedSidebarWidth(stored)).toBe(width)
  })
})

describe('widthFromPointer', () => {
  it.each<[number, number, 'left' | 'right', number]>([
    [300, 1200, 'left', 300],
    [100, 1200, 'left', 192],
    [900, 1200, 'left', 448],
    [900, 1200, 'right', 300],
    [1100, 1200, 'right', 192],
    [0, 1200, 'right', 448],
    [-50, 1200, 'left', 192],
  ])('pointer %d in a %d px window, sidebar %s: %d', (x, windowWidth, side, width) => {
    expect(widthFromPointer(x, windowWidth, side)).toBe(width)
  })
})
