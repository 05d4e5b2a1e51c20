// The program with a copy of the fixture project open, pointed at a test application of the
// suite's own, beside a Secret Service of the suite's own: a login's secret field is read from
// the credential store, and without one D-Bus would start the real one. It registers the suite's
// before and after hooks; the object it answers holds `app`, `server` and `keyring` while the
// suite runs. With `staging`, a second test application stands for an environment of the
// project's, in `staging`.
import { rmSync } from 'node:fs'
import { dirname } from 'node:path'
import { after, before } from 'node:test'
import { launch } from './app.js'
import { startKeyring } from './keyring.js'
import { openThroughPicker, pointAtPort } from './project.js'
import { startTestApp } from '../../fixtures/servers/test-app.js'

export function runAgainstTestApp(root, project, { staging = false } = {}) {
  const start = () => launch({ root, env: { CORVANE_TEST_PICK_FOLDER: project } })
  const run = {
    app: null,
    server: null,
    staging: null,
    keyring: null,
    // A new run of the program on the same data; the after hook closes whichever run is open.
    async relaunch() {
      await run.app.close()
      run.app = await start()
    },
  }
  before(async () => {
    run.keyring = await startKeyring()
    run.server = await startTestApp()
    if (staging) run.staging = await startTestApp()
    pointAtPort(project, run.server.port)
    run.app = await start()
    await openThroughPicker(run.app.browser)
  })
  after(async () => {
    await run.app?.close()
    await run.server?.close()
    await run.staging?.close()
    await run.keyring?.stop()
    rmSync(root, { recursive: true, force: true })
    rmSync(dirname(project), { recursive: true, force: true })
  })
  return run
}
