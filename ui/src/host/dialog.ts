// Native dialogs: the folder picker, a message box and a yes/no question.
import { call } from './bridge'

export type DialogKind = 'info' | 'warning' | 'error'

export interface OpenOptions {
  directory: true
  multiple?: false
  title?: string
  defaultPath?: string
}

export interface MessageOptions {
  title?: string
  kind?: DialogKind
  okLabel?: string
}

export interface AskOptions extends MessageOptions {
  cancelLabel?: string
}

// The chosen folder, or null when the user cancelled.
export function open(options: OpenOptions): Promise<string | null> {
  return call<string | null>('dialog.open', { ...options })
}

export function message(text: string, options: MessageOptions = {}): Promise<void> {
  return call<void>('dialog.message', { message: text, ...options })
}

// True for the confirming button ("Yes" unless `okLabel` names another).
export function ask(text: string, options: AskOptions = {}): Promise<boolean> {
  return call<boolean>('dialog.ask', { message: text, ...options })
}
