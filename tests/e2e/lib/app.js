// Starts the real corvane executable under WebKitWebDriver with its own HOME, data and runtime
// folders, and drives its page through the same bridge the interface uses.
import { execFileSync, spawn } from 'node:child_process'
import { randomUUID } from 'node:crypto'
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import net from 'node:net'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { remote } from 'webdriverio'

const here = dirname(fileURLToPath(import.meta.url))
export const binary = process.env.CORVANE_BIN ?? resolve(here, '../../../build/test-hooks/corvane')

// A port on 127.0.0.1 that nothing listens on at the moment.
export function freePort() {
  return new Promise((done, fail) => {
    const server = net.createServer()
    server.once('error', fail)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => done(port))
    })
  })
}

async function waitForPort(port, deadline) {
  while (Date.now() < deadline) {
    const open = await new Promise((done) => {
      const socket = net.connect(port, '127.0.0.1', () => {
        socket.end()
        done(true)
      })
      socket.once('error', () => done(false))
    })
    if (open) return
    await new Promise((r) => setTimeout(r, 50))
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}`)
}

const RUN_MARK = 'CORVANE_E2E_RUN'

export function isolatedEnv(root) {
  const runtime = join(root, 'run')
  mkdirSync(runtime, { mode: 0o700, recursive: true })
  return {
    ...process.env,
    // Inherited by every process the run starts (the web and network processes too), so that
    // `runEnded` can tell when the last of them has gone.
    [RUN_MARK]: randomUUID(),
    HOME: join(root, 'home'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_RUNTIME_DIR: runtime,
    NO_AT_BRIDGE: '1',
    MESA_SHADER_CACHE_DISABLE: 'true',
    // No update service unless a check starts its own stub: nothing leaves the machine.
    CORVANE_TEST_UPDATE_URL: '',
  }
}

// The processes that carry a run's mark in their environment, as "pid command" lines.
function processesOfRun(environment) {
  const mark = `${RUN_MARK}=${environment[RUN_MARK]}`
  const found = []
  for (const pid of readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(pid)) continue
    try {
      // An ended process that is not yet reaped has an empty environment.
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(mark)) continue
      const command = readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0').join(' ').trim()
      found.push(`${pid} ${command}`)
    } catch {
      // gone meanwhile, or another user's
    }
  }
  return found
}

// Waits until every process the run started has ended: the web and network processes outlive
// the program for a while and still write into its cache and data folders. One still running
// at the deadline is ended and named in the error, with what it ran.
async function runEnded(environment, timeout = 30_000) {
  const deadline = Date.now() + timeout
  let left = processesOfRun(environment)
  while (left.length > 0 && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 50))
    left = processesOfRun(environment)
  }
  if (left.length === 0) return
  for (const line of left) {
    try {
      process.kill(Number(line.split(' ')[0]), 'SIGKILL')
    } catch {
      // ended meanwhile
    }
  }
  throw new Error(`still running ${timeout / 1000} s after the run's end: ${left.join('; ')}`)
}

// A child process has ended, now or before.
function ended(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve()
  return new Promise((done) => child.once('exit', done))
}

// A folder for HOME and the data and runtime folders that several runs share; the caller
// removes it. Without one, every run gets its own and removes it as it ends.
export function dataRoot() {
  return mkdtempSync(join(tmpdir(), 'corvane-e2e-'))
}

// The program's data folder under a root.
export function dataFolder(root) {
  return join(root, 'data', 'dev.corvane.desktop')
}

// One program under one driver. `args` follow the automation switch; `env` adds variables;
// `program` runs another copy of the executable.
export async function launch({ args = [], env = {}, root: shared, program = binary } = {}) {
  const root = shared ?? dataRoot()
  const environment = { ...isolatedEnv(root), ...env }
  const port = await freePort()
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: environment,
    stdio: ['ignore', 'ignore', 'inherit'],
  })
  let browser
  try {
    await waitForPort(port, Date.now() + 10_000)
    browser = await remote({
      hostname: '127.0.0.1',
      port,
      logLevel: 'error',
      connectionRetryCount: 0,
      capabilities: {
        'webkitgtk:browserOptions': { binary: program, args: ['--automation', ...args] },
      },
    })
    // A script of the page's own work (a filter over a body nested a million deep) can pass
    // WebDriver's 30 s on a busy machine; a test that waits on a condition sets its own limit.
    await browser.setTimeout({ script: 300_000 })
    await browser.waitUntil(
      async () =>
        await browser.execute(
          () => document.readyState === 'complete' && !!window.__corvane && !!document.querySelector('#root > *'),
        ),
      { timeout: 10_000, timeoutMsg: 'the page never mounted' },
    )
  } catch (error) {
    driver.kill()
    await ended(driver)
    // What is left of the run is ended there; the start's own failure is the one to tell.
    await runEnded(environment).catch(() => undefined)
    if (!shared) rmSync(root, { recursive: true, force: true })
    throw error
  }
  return {
    browser,
    env: environment,
    root,
    async close() {
      try {
        await browser.deleteSession()
      } catch {
        // the program may already have ended
      }
      driver.kill()
      await ended(driver)
      try {
        await runEnded(environment)
      } finally {
        if (!shared) rmSync(root, { recursive: true, force: true })
      }
    },
  }
}

// Runs the program without a driver until it ends by itself, watching the display meanwhile.
export async function runToExit({ args = [], timeout = 30_000, root: shared } = {}) {
  const root = shared ?? dataRoot()
  const env = isolatedEnv(root)
  const child = spawn(binary, args, { env, stdio: ['ignore', 'ignore', 'pipe'] })
  let stderr = ''
  child.stderr.on('data', (chunk) => (stderr += chunk))
  let sawWindow = false
  const watch = setInterval(() => {
    if (visibleWindows().length > 0) sawWindow = true
  }, 100)
  const timer = setTimeout(() => child.kill('SIGKILL'), timeout)
  const [code, signal] = await new Promise((done) => child.once('exit', (c, s) => done([c, s])))
  clearInterval(watch)
  clearTimeout(timer)
  try {
    await runEnded(env)
  } catch (error) {
    if (!shared) rmSync(root, { recursive: true, force: true })
    throw error
  }
  let log = ''
  try {
    log = readFileSync(join(dataFolder(root), 'corvane.log'), 'utf8')
  } catch {
    // no log written
  }
  if (!shared) rmSync(root, { recursive: true, force: true })
  return { code, signal, sawWindow, log, stderr }
}

// The program's visible top-level windows on the X display, by their class name.
export function visibleWindows() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--classname', 'corvane'])
      .toString()
      .trim()
      .split('\n')
      .filter(Boolean)
  } catch {
    return []
  }
}

// Real key strokes through the X server, so that they pass the window's accelerators the way a
// user's keys do (WebDriver's own key actions go straight into the web view).
export function pressKeys(combination) {
  const [window] = visibleWindows()
  if (!window) throw new Error('no visible window to type into')
  execFileSync('xdotool', ['windowfocus', '--sync', window, 'key', '--clearmodifiers', combination])
}

// One call over the page's own bridge (lent to the driver under automation, with the secret of
// the page load), answered as {ok, value}.
export function callBridge(browser, operation, args = {}) {
  return browser.executeAsync(
    (operation, args, done) => {
      window.__corvane.call(operation, args).then(
        (value) => done({ ok: true, value }),
        (value) => done({ ok: false, value }),
      )
    },
    operation,
    args,
  )
}

// Keeps every event that reaches the page, in order, for `events` to read.
export async function recordEvents(browser) {
  await browser.execute(() => {
    const hooks = window.__corvane
    const deliver = hooks.event
    window.__seenEvents = []
    hooks.event = (name, payload) => {
      window.__seenEvents.push({ name, payload })
      deliver(name, payload)
    }
  })
}

export async function waitForEvent(browser, name, timeout = 5000) {
  let found
  await browser.waitUntil(
    async () => {
      const seen = await browser.execute(() => window.__seenEvents ?? [])
      found = seen.find((event) => event.name === name)
      return found !== undefined
    },
    { timeout, timeoutMsg: `no "${name}" event reached the page` },
  )
  return found
}
