// Where the route tree's fixed menus go, once their drawn size is known: flipped so they stay
// inside the window.

export interface Size {
  width: number
  height: number
}

export interface Position {
  left: number
  top: number
}

export const GROUP_MENU_GAP = 4

// Top-left corner at the pointer, or ending at it where the window is too small.
export function contextMenuPosition(
  pointer: { x: number; y: number },
  menu: Size,
  view: Size,
): Position {
  return {
    left: pointer.x + menu.width > view.width ? pointer.x - menu.width : pointer.x,
    top: pointer.y + menu.height > view.height ? pointer.y - menu.height : pointer.y,
  }
}

// Below the button and starting at its right edge; flipped to end at that edge, or to sit
// above the button.
export function groupMenuPosition(
  button: { top: number; right: number; bottom: number },
  menu: Size,
  view: Size,
): Position {
  const left = button.right
  const top = button.bottom + GROUP_MENU_GAP
  return {
    left: left + menu.width > view.width ? button.right - menu.width : left,
    top: top + menu.height > view.height ? button.top - menu.height : top,
  }
}
