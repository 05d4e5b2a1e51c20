// Builds one interface module, with what it imports, into a script for the real page, so that a
// spec can call the module's functions in the web view itself. Nothing of this reaches the
// program: the page gets the script from the test alone.
import { createRequire } from 'node:module'
import { dirname, resolve } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'

const here = dirname(fileURLToPath(import.meta.url))
const ui = resolve(here, '../../../ui')

// `path` is relative to ui/src; the module's exports end up on window[globalName].
export async function loadModule(browser, path, globalName) {
  const require = createRequire(resolve(ui, 'package.json'))
  const { build } = await import(pathToFileURL(require.resolve('rolldown')).href)
  const bundle = await build({
    input: resolve(ui, 'src', path),
    write: false,
    logLevel: 'silent',
    output: { format: 'iife', name: globalName },
  })
  await browser.execute(`${bundle.output[0].code}\nwindow[${JSON.stringify(globalName)}] = ${globalName};`)
}
