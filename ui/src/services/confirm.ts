// The page's one confirmation dialog, asked through a promise.
import { reactive } from 'vue'

export interface ConfirmOptions {
  title: string
  confirm: string
  cancel: string
}

const DEFAULT_OPTIONS: ConfirmOptions = { title: 'Are you sure?', confirm: 'Yes', cancel: 'Cancel' }

export const confirmation = reactive({
  show: false,
  description: '',
  options: { ...DEFAULT_OPTIONS } as ConfirmOptions,
})

let pending: ((answer: boolean) => void) | null = null

// A request made while another is shown takes the dialog; the one it displaces is answered
// false, so every caller gets exactly one answer.
export function askConfirmation(
  description: string,
  options: Partial<ConfirmOptions> = {},
): Promise<boolean> {
  pending?.(false)
  return new Promise<boolean>((resolve) => {
    pending = resolve
    confirmation.description = description
    confirmation.options = { ...DEFAULT_OPTIONS, ...definedOnly(options) }
    confirmation.show = true
  })
}

export function answerConfirmation(answer: boolean): void {
  const settle = pending
  pending = null
  confirmation.show = false
  settle?.(answer)
}

function definedOnly(options: Partial<ConfirmOptions>): Partial<ConfirmOptions> {
  return Object.fromEntries(Object.entries(options).filter(([, value]) => value !== undefined))
}
