// Runs the interface's benchmarks with the interface's own packages: the files live here, the
// packages under ui/, so the config loads its plugin from there and the shared packages are
// resolved from ui/ as well.
import { createRequire } from 'node:module'
import { fileURLToPath, pathToFileURL } from 'node:url'

const ui = fileURLToPath(new URL('../ui', import.meta.url))
const fromUi = createRequire(new URL('../ui/package.json', import.meta.url))
const { default: vue } = await import(pathToFileURL(fromUi.resolve('@vitejs/plugin-vue')).href)

export default {
  root: ui,
  plugins: [vue()],
  resolve: { dedupe: ['vue', 'pinia', 'jsonpath-plus', '@codemirror/state'] },
  test: {
    environment: 'jsdom',
    dir: fileURLToPath(new URL('.', import.meta.url)),
    benchmark: { include: ['*.bench.ts'] },
  },
}
