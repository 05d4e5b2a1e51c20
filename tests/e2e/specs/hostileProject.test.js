// A project whose controller nests its validation 20,000 `array_merge(` and 100,000 `(` deep:
// opening it leaves the window working, its other routes with their fields, and the two
// hostile routes listed without fields.
import assert from "node:assert/strict";
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { dataRoot, launch } from "../lib/app.js";
import {
  openThroughPicker,
  query,
  routeCount,
  row,
  shownKeys,
} from "../lib/project.js";

const here = dirname(fileURLToPath(import.meta.url));

function evaluatorAppCopy() {
  const folder = join(
    mkdtempSync(join(tmpdir(), "corvane-project-")),
    "evaluator-app",
  );
  cpSync(resolve(here, "../../fixtures/evaluator-app"), folder, {
    recursive: true,
  });
  return folder;
}

describe("opening a project with a hostile controller", () => {
  let app;
  const root = dataRoot();
  const project = evaluatorAppCopy();
  before(async () => {
    app = await launch({ root, env: { CORVANE_TEST_PICK_FOLDER: project } });
  });
  after(async () => {
    await app?.close();
    rmSync(root, { recursive: true, force: true });
    rmSync(dirname(project), { recursive: true, force: true });
  });

  test("lists every route, the hostile ones without fields and the others with theirs", async () => {
    const { browser } = app;
    await openThroughPicker(browser);
    assert.equal(await routeCount(browser), "Routes: 10");
    const keys = await shownKeys(browser);
    assert.ok(keys.includes("POST:hostile/merges"), keys.join(" "));
    assert.ok(keys.includes("POST:hostile/parens"), keys.join(" "));
    const stored = Object.fromEntries(
      query(
        root,
        "SELECT method || ':' || uri AS key, body_fields FROM routes",
      ).map((r) => [
        r.key,
        JSON.parse(r.body_fields).map((field) => field.name),
      ]),
    );
    assert.deepEqual(stored["POST:hostile/merges"], []);
    assert.deepEqual(stored["POST:hostile/parens"], []);
    assert.deepEqual(stored["POST:notes"], ["author", "body"]);
    assert.deepEqual(stored["POST:comments"], ["locale", "signature", "text"]);
    // Each method's record gets the return its method takes.
    assert.deepEqual(stored["PUT:entries/{entry}"], ["title", "body"]);
    assert.deepEqual(stored["PATCH:entries/{entry}"], ["title", "archived_at"]);
    assert.deepEqual(stored["POST:payments"], [
      "payee",
      "address.city",
      "address.street",
      "iban",
    ]);
  });

  test("still answers: a route beside the hostile ones opens with its fields", async () => {
    const { browser } = app;
    await (await row(browser, "POST:notes")).click();
    await browser.waitUntil(
      async () =>
        browser.execute(
          () =>
            document.body.textContent.includes("author") &&
            document.body.textContent.includes("body"),
        ),
      {
        timeout: 10_000,
        timeoutMsg: "the route beside the hostile ones did not open",
      },
    );
    await (await row(browser, "POST:hostile/merges")).click();
    await browser.waitUntil(
      async () =>
        browser.execute(() =>
          document.body.textContent.includes("hostile/merges"),
        ),
      { timeout: 10_000, timeoutMsg: "the hostile route did not open" },
    );
  });
});
