// The page's toast queue: every toast lives for its own duration and is drawn by ToastBar.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export interface Toast {
  id: number
  message: string
}

export const useToastStore = defineStore('toast', () => {
  const toasts = ref<Toast[]>([])
  let nextId = 0

  function show(message: string, duration = 3000): void {
    const id = nextId++
    toasts.value.push({ id, message })
    setTimeout(() => {
      const index = toasts.value.findIndex((toast) => toast.id === id)
      if (index >= 0) toasts.value.splice(index, 1)
    }, duration)
  }

  return { toasts, show }
})
