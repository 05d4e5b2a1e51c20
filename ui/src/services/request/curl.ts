// The prepared request as a command line for the cURL program, to paste into a POSIX shell.
// Every value stands in single quotes, so nothing in it is expanded or run; text form fields go
// with --form-string, which never reads a file for a value starting with "@" or "<". The URL goes
// with --url: it comes from the project's own files, and a bare "-K..." would be read as an option.
import { isSent, sendsFieldsInQuery, type SetFields } from './requestBuilding'

export interface CurlInput {
  method: string
  url: string
  headers: readonly { key: string; value: string }[]
  body: string | null
  hasFileFields: boolean
  bodyValues: Record<string, string>
  // Names the user set, to a value or to nothing: an empty one goes when it was set.
  setFields?: SetFields
  // Names whose value is a file the user chose: they go as an upload of that file name.
  fileNames?: ReadonlySet<string>
  // The Cookie header the host's cookie store sends with the request ("a=1; b=2"), if any.
  cookies?: string
}

export function shellQuote(text: string): string {
  return text.replace(/'/g, "'\\''")
}

const quoted = (text: string): string => `'${shellQuote(text)}'`

// A bare word where it cannot mean anything else to the shell, quoted otherwise.
function word(text: string): string {
  return /^[A-Za-z0-9_-]+$/.test(text) ? text : quoted(text)
}

// The file name of an upload inside curl's "@" form, where double quotes keep ";" and ","
// from being read as options.
function uploadName(name: string): string {
  return `"${name.replace(/["\\]/g, (char) => `\\${char}`)}"`
}

export function buildCurlCommand(input: CurlInput): string {
  const words = ['curl']
  if (input.method !== 'GET') words.push(`-X ${word(input.method)}`)
  words.push(`--url ${quoted(input.url)}`)
  for (const header of input.headers) words.push(`-H ${quoted(`${header.key}: ${header.value}`)}`)
  // With "=" in it, curl takes the text as cookies to send, never as a file to read them from.
  if (input.cookies) words.push(`-b ${quoted(input.cookies)}`)
  if (input.body !== null && !input.hasFileFields) {
    words.push(`-d ${quoted(input.body)}`)
  } else if (input.hasFileFields && !sendsFieldsInQuery(input.method)) {
    // A GET or DELETE sends no form: its values stand in the URL's query, and a form would make
    // the command send something else (curl turns a request with -F into a POST).
    for (const [name, value] of Object.entries(input.bodyValues)) {
      if (!isSent(name, input.bodyValues, input.setFields)) continue
      if (input.fileNames?.has(name)) words.push(`-F ${quoted(`${name}=@${uploadName(value)}`)}`)
      else words.push(`--form-string ${quoted(`${name}=${value}`)}`)
    }
  }
  return words.join(' \\\n  ')
}
