import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { fakeHost } from './dev/fakeHostPlugin.ts'

// Assets load from the program's own URI scheme, so every path stays relative. `npm run dev`
// serves the page against the stand-in host (dev/fakeHostPlugin.ts); the tests bring their own.
export default defineConfig(({ command }) => ({
  base: './',
  plugins: [
    vue(),
    tailwindcss(),
    ...(command === 'serve' && !process.env.VITEST ? [fakeHost()] : []),
  ],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts', 'tests/**/*.test.ts'],
    // The first test of a file also pays for compiling its components; on a busy machine
    // that alone can pass the default 5 s. A hook that builds a large fixture (an editor on
    // megabytes of text) can pass the default 10 s there too.
    testTimeout: 30000,
    hookTimeout: 30000,
  },
}))
