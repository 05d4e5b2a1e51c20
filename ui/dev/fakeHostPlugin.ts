// `npm run dev`: the page in an ordinary browser, with hot reload, against the stand-in host of
// the interface tests (tests/fakeHost.ts) running in the dev server's own process. A script put
// before the page's own plays the native message handler: it posts each call to the dev server,
// which answers it through the stand-in's handlers, and settles the call with the answer as the
// native side would. The database is real SQLite in a folder of its own, removed when the server
// stops; the folder picker answers the fixture project, whose scan is the fixture's expected one;
// every HTTP request is answered by an echo of what was sent.
import { readFileSync } from 'node:fs'
import type { IncomingMessage, ServerResponse } from 'node:http'
import { fileURLToPath } from 'node:url'
import type { Plugin } from 'vite'
import { MCP_DEFAULT_PORT } from '../src/services/settings/mcpSettings.ts'

const CALL_PATH = '/__corvane/call'
const BRIDGE_PATH = '/__corvane/bridge.js'

const fixtureProject = fileURLToPath(new URL('../../tests/fixtures/laravel-app', import.meta.url))
const fixtureScan = fileURLToPath(
  new URL('../../tests/fixtures/expected/laravel-app-scan.json', import.meta.url),
)
const BASE_URL = 'http://localhost:8000'

// Plays `window.webkit.messageHandlers.corvane` in the browser. It is a file of the dev server,
// not an inline script: the page's content policy allows scripts of its own origin only.
const bridgeScript = `(() => {
  window.__corvaneSecret = 'dev'
  window.__corvaneHost = { platform: 'linux' }
  const settle = (id, ok, value) => window.__corvane && window.__corvane.settle(id, ok, value)
  window.webkit = { messageHandlers: { corvane: { postMessage(text) {
    const { id } = JSON.parse(text)
    fetch(${JSON.stringify(CALL_PATH)}, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: text,
    })
      .then((answer) => answer.json())
      .then((answer) => settle(id, answer.ok, answer.ok ? answer.value : answer.error),
        (failure) => settle(id, false, 'The dev server did not answer: ' + String(failure)))
  } } } }
})()
`

type Call = (operation: string, args?: Record<string, unknown>) => Promise<unknown>

// The stand-in host with the answers the page asks for at start and on its main paths.
export async function startHost(): Promise<{ call: Call; close(): void }> {
  const host = await import('../tests/fakeHost.ts')
  const sql = host.installSqlHost()
  host.installCredentialHost()
  host.installHttpHost((request) => ({
    status: 200,
    headers: [['Content-Type', 'application/json']],
    body: JSON.stringify(
      { method: request.method, url: request.url, headers: request.headers, body: request.body },
      null,
      2,
    ),
  }))
  const version = (
    JSON.parse(readFileSync(new URL('../package.json', import.meta.url), 'utf8')) as {
      version: string
    }
  ).version
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    'cli.cli_matches': () => ({
      sync: { occurrences: 0, value: false },
      path: { occurrences: 0, value: null },
    }),
    get_cwd: () => process.cwd(),
    rotate_log: () => null,
    read_logs: () => host.logLines.join('\n'),
    get_os_info: () => `Linux (${process.arch})`,
    'app.name': () => 'corvane',
    'app.version': () => version,
    'updater.check': () => null,
    'dialog.open': () => fixtureProject,
    'dialog.message': () => null,
    'dialog.ask': () => true,
    // A browser has no application menu to switch off while a dialog of the page is open.
    'menu.set_enabled': () => null,
    open_project: ({ path }) => ({
      project: { name: String(path).split('/').pop(), path, base_url: BASE_URL },
      is_laravel: true,
      has_env: true,
      has_vendor: true,
      base_url: BASE_URL,
    }),
    scan_project: () => ({ errors: [], ...JSON.parse(readFileSync(fixtureScan, 'utf8')) }),
    get_project_about: () => ({}),
    check_docker_available: () => false,
    list_docker_containers: () => [],
    get_mcp_status: () => null,
    read_mcp_config: () => ({ port: MCP_DEFAULT_PORT }),
    write_mcp_config: () => null,
    start_mcp_server: () => null,
    stop_mcp_server: () => null,
    open_in_ide: () => null,
    'opener.open_url': () => null,
    'http.clear_cookies': () => null,
    'event.emit': () => null,
    'process.exit': () => null,
    'process.restart': () => null,
  }
  for (const [operation, answer] of Object.entries(answers)) host.handle(operation, answer)
  return { call: host.bridgeModule.call, close: () => sql.close() }
}

function readBody(request: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = []
    request.on('data', (chunk: Buffer) => chunks.push(chunk))
    request.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')))
    request.on('error', reject)
  })
}

function reply(response: ServerResponse, status: number, answer: unknown): void {
  response.statusCode = status
  response.setHeader('Content-Type', 'application/json')
  response.end(JSON.stringify(answer))
}

export function fakeHost(): Plugin {
  return {
    name: 'corvane-fake-host',
    apply: 'serve',
    transformIndexHtml: () => [
      { tag: 'script', attrs: { src: BRIDGE_PATH }, injectTo: 'head-prepend' },
    ],
    async configureServer(server) {
      const host = await startHost()
      server.httpServer?.on('close', () => host.close())
      server.middlewares.use(BRIDGE_PATH, (_request, response) => {
        response.setHeader('Content-Type', 'text/javascript')
        response.end(bridgeScript)
      })
      server.middlewares.use(CALL_PATH, (request, response) => {
        // Only the page this server serves may call: another site open in the same browser
        // could otherwise post to it. JSON calls from another origin need a preflight, which
        // this answers with nothing; a same-origin POST names its origin.
        const origin = request.headers.origin
        if (
          request.method !== 'POST' ||
          request.headers['content-type'] !== 'application/json' ||
          origin !== `http://${request.headers.host}`
        ) {
          reply(response, 403, { ok: false, error: 'Not a call of the page' })
          return
        }
        readBody(request)
          .then(async (text) => {
            const { operation, args } = JSON.parse(text) as {
              operation: string
              args?: Record<string, unknown>
            }
            try {
              reply(response, 200, { ok: true, value: await host.call(operation, args ?? {}) })
            } catch (failure) {
              reply(response, 200, { ok: false, error: String(failure) })
            }
          })
          .catch((failure: unknown) => reply(response, 400, { ok: false, error: String(failure) }))
      })
    },
  }
}
