// The page's one confirmation dialog, asked through a promise.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export interface ConfirmOptions {
  title: string
  confirm: string
  cancel: string
}

const DEFAULT_OPTIONS: ConfirmOptions = { title: 'Are you sure?', confirm: 'Yes', cancel: 'Cancel' }

function definedOnly(options: Partial<ConfirmOptions>): Partial<ConfirmOptions> {
  return Object.fromEntries(Object.entries(options).filter(([, value]) => value !== undefined))
}

export const useConfirmStore = defineStore('confirm', () => {
  const show = ref(false)
  const description = ref('')
  const options = ref<ConfirmOptions>({ ...DEFAULT_OPTIONS })
  let pending: ((answer: boolean) => void) | null = null

  // A question asked while another is shown takes the dialog; the one it displaces is answered
  // false, so every caller gets exactly one answer.
  function ask(text: string, given: Partial<ConfirmOptions> = {}): Promise<boolean> {
    pending?.(false)
    return new Promise<boolean>((resolve) => {
      pending = resolve
      description.value = text
      options.value = { ...DEFAULT_OPTIONS, ...definedOnly(given) }
      show.value = true
    })
  }

  function answer(yes: boolean): void {
    const settle = pending
    pending = null
    show.value = false
    settle?.(yes)
  }

  return { show, description, options, ask, answer }
})
