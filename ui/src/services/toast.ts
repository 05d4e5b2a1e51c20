// The page's toast queue: every toast lives for its own duration and is drawn by ToastBar.
import { reactive } from 'vue'

export interface Toast {
  id: number
  message: string
}

export const toasts = reactive<Toast[]>([])
let nextToastId = 0

export function showToast(message: string, duration = 3000): void {
  const id = nextToastId++
  toasts.push({ id, message })
  setTimeout(() => {
    const index = toasts.findIndex((toast) => toast.id === id)
    if (index >= 0) toasts.splice(index, 1)
  }, duration)
}
