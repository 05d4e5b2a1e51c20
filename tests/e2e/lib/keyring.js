// A Secret Service of the test's own on the D-Bus session the run already has: a gnome-keyring
// in a temporary home, unlocked with a throwaway password, so that secrets typed in the page
// can be stored. The caller stops it.
import { execFileSync, spawn } from 'node:child_process'
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

function serviceOnBus() {
  try {
    const reply = execFileSync('dbus-send', [
      '--session',
      '--print-reply',
      '--dest=org.freedesktop.DBus',
      '/org/freedesktop/DBus',
      'org.freedesktop.DBus.NameHasOwner',
      'string:org.freedesktop.secrets',
    ]).toString()
    return /boolean true/.test(reply)
  } catch {
    return false
  }
}

export async function startKeyring(timeout = 10_000) {
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) throw new Error('no D-Bus session to start a keyring on')
  if (serviceOnBus()) throw new Error('another Secret Service already runs on this D-Bus session')
  const home = mkdtempSync(join(tmpdir(), 'corvane-keyring-'))
  const runtime = join(home, 'run')
  mkdirSync(runtime, { mode: 0o700 })
  const daemon = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_RUNTIME_DIR: runtime },
    stdio: ['pipe', 'ignore', 'ignore'],
  })
  daemon.stdin.end('corvane-test')
  const ended = new Promise((done) => daemon.once('exit', done))
  const stop = async () => {
    if (daemon.exitCode === null && daemon.signalCode === null) daemon.kill()
    await ended
    rmSync(home, { recursive: true, force: true })
  }
  const deadline = Date.now() + timeout
  while (!serviceOnBus()) {
    if (Date.now() > deadline || daemon.exitCode !== null) {
      await stop()
      throw new Error('the keyring never appeared on the D-Bus session')
    }
    await new Promise((r) => setTimeout(r, 50))
  }
  return { stop }
}
