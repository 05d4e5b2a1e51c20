import { describe, expect, it } from 'vitest'
import { contextMenuPosition, groupMenuPosition } from './menuPlacement'

const view = { width: 1000, height: 800 }
const menu = { width: 180, height: 100 }

describe('contextMenuPosition', () => {
  it.each([
    [
      { x: 100, y: 100 },
      { left: 100, top: 100 },
    ],
    [
      { x: 950, y: 100 },
      { left: 770, top: 100 },
    ],
    [
      { x: 100, y: 750 },
      { left: 100, top: 650 },
    ],
    [
      { x: 990, y: 790 },
      { left: 810, top: 690 },
    ],
    [
      { x: 820, y: 700 },
      { left: 820, top: 700 },
    ],
  ])('at %j goes to %j', (pointer, position) => {
    expect(contextMenuPosition(pointer, menu, view)).toEqual(position)
  })
})

describe('groupMenuPosition', () => {
  it.each([
    [
      { top: 40, right: 260, bottom: 56 },
      { left: 260, top: 60 },
    ],
    [
      { top: 40, right: 900, bottom: 56 },
      { left: 720, top: 60 },
    ],
    [
      { top: 720, right: 260, bottom: 736 },
      { left: 260, top: 620 },
    ],
  ])('under %j goes to %j', (button, position) => {
    expect(groupMenuPosition(button, menu, view)).toEqual(position)
  })
})
