// JSONPath filtering in the real web view: its JavaScript engine sets the depth at which a
// deeply nested body exhausts the call stack, which no unit test's engine shares.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { launch } from '../lib/app.js'
import { loadModule } from '../lib/pageModule.js'

// As text: WebDriver clients take any answer with an `error` member for a failed command. A
// failure that escapes the filter comes back as `escaped`.
const filter = async (browser, depth, expression) =>
  JSON.parse(
    await browser.execute(
      (depth, expression) => {
        const body = '['.repeat(depth) + ']'.repeat(depth)
        try {
          return JSON.stringify(window.__corvaneJsonPath.filterJsonPath(body, expression))
        } catch (thrown) {
          return JSON.stringify({ escaped: String(thrown) })
        }
      },
      depth,
      expression,
    ),
  )

describe('JSONPath over deeply nested bodies in the web view', () => {
  let app
  before(async () => {
    app = await launch()
    await loadModule(app.browser, 'services/response/jsonPathFilter.ts', '__corvaneJsonPath')
  })
  after(async () => {
    await app?.close()
  })

  for (const depth of [500, 10_000, 100_000]) {
    test(`matches nested ${depth} deep in one another stop at the size cap`, async () => {
      assert.deepEqual(await filter(app.browser, depth, '$..*'), { success: false, error: 'Filter result too large to show (>5MB)' })
    })
  }

  for (const [depth, expression] of [
    [2000, '$[0]'],
    [100_000, '$..x'],
    [1_000_000, '$[0][0]'],
  ]) {
    test(`a body nested ${depth} deep gives an error text for ${expression}`, async () => {
      const result = await filter(app.browser, depth, expression)
      assert.equal(result.escaped, undefined)
      assert.equal(result.success, false)
      assert.ok(typeof result.error === 'string' && result.error.length > 0, JSON.stringify(result))
    })
  }

  test('an ordinary nested body still filters', async () => {
    assert.deepEqual(await filter(app.browser, 3, '$[0][0]'), { success: true, data: '[]' })
  })
})
