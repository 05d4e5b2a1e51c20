// The silent command-line sync against a real database: a stored project is synced and its
// routes stored, an unknown path ends quietly, a broken database ends with a failure code.
import assert from 'node:assert/strict'
import { mkdirSync, rmSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { after, before, describe, test } from 'node:test'
import { dataFolder, dataRoot, launch, runToExit } from '../lib/app.js'
import { fixtureCopy, fixtureRouteKeys, openThroughPicker, query } from '../lib/project.js'

const storedKeys = (root) =>
  query(root, "SELECT method || ':' || uri AS key FROM routes ORDER BY uri, method").map((r) => r.key)

// The log of one run only: earlier runs in the same data folder wrote theirs before.
async function syncRun(root, args) {
  rmSync(join(dataFolder(root), 'corvane.log'), { force: true })
  const run = await runToExit({ args, root })
  assert.equal(run.signal, null, 'the run ended by itself')
  assert.equal(run.sawWindow, false, 'a sync run shows no window')
  return run
}

describe('--sync with a stored project', () => {
  const root = dataRoot()
  const project = fixtureCopy()
  before(async () => {
    const app = await launch({ root, env: { CORVANE_TEST_PICK_FOLDER: project } })
    try {
      await openThroughPicker(app.browser)
    } finally {
      await app.close()
    }
  })
  after(() => {
    rmSync(root, { recursive: true, force: true })
    rmSync(dirname(project), { recursive: true, force: true })
  })

  for (const flags of [['--sync', '--path'], ['-s', '-p']]) {
    test(`${flags.join(' ')} syncs it, stores its routes and exits with 0`, async () => {
      query(root, 'DELETE FROM routes')
      const run = await syncRun(root, [flags[0], flags[1], project])
      assert.equal(run.code, 0, run.log)
      assert.ok(run.log.includes(`[INFO] [hidden-sync] Project path: ${project}\n`), run.log)
      assert.match(run.log, /\[INFO\] \[hidden-sync\] Found project id=1, starting sync\.\.\.\n/)
      assert.match(run.log, /\[INFO\] \[hidden-sync\] Sync complete, exiting\.\.\.\n/)
      assert.doesNotMatch(run.log, /Application started/, 'nothing of the normal start runs')
      assert.deepEqual(storedKeys(root), fixtureRouteKeys)
    })
  }

  test('a path that is not stored exactly ends with 0 and "Project not found"', async () => {
    for (const path of ['/srv/no-such-project', `${project}/`, project.toUpperCase()]) {
      const run = await syncRun(root, ['--sync', '--path', path])
      assert.equal(run.code, 0, run.log)
      assert.ok(run.log.includes(`[WARN] [hidden-sync] Project not found: ${path}\n`), run.log)
      assert.doesNotMatch(run.log, /starting sync/)
    }
  })
})

describe('--sync with a broken database', () => {
  const root = dataRoot()
  after(() => rmSync(root, { recursive: true, force: true }))

  test('ends with 1 and "Hidden sync failed"', async () => {
    mkdirSync(dataFolder(root), { recursive: true })
    writeFileSync(join(dataFolder(root), 'corvane.db'), 'this is no database file\n'.repeat(200))
    const run = await syncRun(root, ['--sync', '--path', '/srv/project'])
    assert.equal(run.code, 1, run.log)
    assert.match(run.log, /\[ERROR\] \[hidden-sync\] Hidden sync failed \| /)
  })
})
