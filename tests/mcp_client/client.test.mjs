// A real MCP client (the official TypeScript SDK) against the endpoint that start_mcp_server
// opens through corvane-invoke, on a fixture database and a local target server.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, mkdirSync } from "node:fs";
import { createServer } from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import readline from "node:readline";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, "..", "..");
const invokePath = process.env.CORVANE_INVOKE ?? path.join(repo, "build", "tests", "corvane-invoke");

let passed = 0;
let failed = 0;
async function check(name, body) {
  try {
    await body();
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`not ok - ${name}: ${error?.stack ?? error}`);
  }
}
function expectEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// The application under test speaks JSON lines; answers are matched by id.
function startInvoke(env) {
  const child = spawn(invokePath, [], { env, stdio: ["pipe", "pipe", "inherit"] });
  const waiting = new Map();
  readline.createInterface({ input: child.stdout }).on("line", (line) => {
    const answer = JSON.parse(line);
    waiting.get(answer.id)?.(answer);
    waiting.delete(answer.id);
  });
  let next = 0;
  return {
    call(cmd, args = {}) {
      const id = ++next;
      return new Promise((resolve) => {
        waiting.set(id, resolve);
        child.stdin.write(JSON.stringify({ cmd, args, id }) + "\n");
      });
    },
    close() {
      child.stdin.end();
      return new Promise((resolve) => child.on("exit", resolve));
    },
  };
}

const home = mkdtempSync(path.join(tmpdir(), "corvane-mcp-client-"));
const dataDir = path.join(home, "data", "dev.corvane.desktop");
mkdirSync(dataDir, { recursive: true });

const received = [];
const target = createServer((request, response) => {
  let body = "";
  request.on("data", (chunk) => (body += chunk));
  request.on("end", () => {
    received.push({ method: request.method, url: request.url, headers: request.headers, body });
    response.setHeader("Content-Type", "application/json");
    response.end(JSON.stringify({ created: true }));
  });
});
await new Promise((resolve) => target.listen(0, "127.0.0.1", resolve));
const targetUrl = `http://127.0.0.1:${target.address().port}`;

const dbPath = path.join(dataDir, "corvane.db");
const schema = readFileSync(path.join(repo, "tests", "fixtures", "mcp", "schema.sql"), "utf8");
const settings = JSON.stringify({ auth: { type: "bearer", bearer_token: "clear-token" } });
const seed = `
INSERT INTO projects (name, path, base_url, settings) VALUES ('shop', '/projects/shop', '${targetUrl}', '${settings}');
INSERT INTO routes (project_id, method, uri, name, controller, middleware, parameters, body_fields) VALUES
  (1, 'GET', 'api/users', 'users.index', 'UserController@index', '["api"]', '[]', '[]'),
  (1, 'POST', 'api/users', 'users.store', 'UserController@store', '["api"]', '[]',
   '[{"name":"email","field_type":"string","required":true,"rules_raw":"required|email","source":"validated"}]'),
  (1, 'GET', 'api/orders/{order}', 'orders.show', 'OrderController@show', '[]', '["order"]', '[]');
`;
execFileSync("sqlite3", [dbPath], { input: schema + seed });

const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, "data") };
delete env.APPDATA;
const app = startInvoke(env);
const port = await freePort();
const endpoint = new URL(`http://127.0.0.1:${port}/mcp`);

await check("start_mcp_server answers null", async () => {
  expectEqual(await app.call("start_mcp_server", { port }), { id: 1, ok: null }, "start");
  expectEqual((await app.call("get_mcp_status")).ok, port, "status");
});

const transport = new StreamableHTTPClientTransport(endpoint);
const client = new Client({ name: "corvane-test-client", version: "1.0.0" });

await check("connects and initialises", async () => {
  await client.connect(transport);
  expectEqual(client.getServerVersion(), { name: "corvane", version: "0.11.0" }, "server info");
  expectEqual(client.getServerCapabilities(), { tools: {} }, "capabilities");
  if (!client.getInstructions()?.startsWith("Corvane MCP server")) throw new Error("instructions");
  if (!transport.sessionId) throw new Error("no session id");
});

await check("pings", async () => {
  expectEqual(await client.ping(), {}, "ping");
});

await check("lists the three tools", async () => {
  const { tools } = await client.listTools();
  expectEqual(tools.map((tool) => tool.name), ["list_routes", "search_routes", "send_request"], "names");
  expectEqual(tools[2].inputSchema.required, ["method", "uri"], "send_request required");
});

const textOf = (result) => JSON.parse(result.content[0].text);

await check("list_routes answers the stored routes", async () => {
  const result = await client.callTool({ name: "list_routes", arguments: {} });
  expectEqual(result.isError, false, "isError");
  const answer = textOf(result);
  expectEqual(answer.project, { base_url: targetUrl, name: "shop" }, "project");
  expectEqual(answer.total, 3, "total");
  expectEqual(answer.routes.map((r) => `${r.method} ${r.uri}`),
    ["GET api/orders/{order}", "GET api/users", "POST api/users"], "routes");
  expectEqual(answer.routes[2].body_fields[0].rules_raw, "required|email", "body field");
});

await check("search_routes finds by controller", async () => {
  const answer = textOf(await client.callTool({ name: "search_routes", arguments: { query: "ordercontroller" } }));
  expectEqual(answer.routes, [{ controller: "OrderController@show", method: "GET", name: "orders.show", uri: "api/orders/{order}" }], "found");
});

await check("send_request reaches the application with the project's token", async () => {
  const answer = textOf(await client.callTool({
    name: "send_request",
    arguments: { method: "POST", uri: "api/users", body: { email: "a@b.test" }, project_path: "/projects/shop" },
  }));
  expectEqual(answer.status, 200, "status");
  expectEqual(answer.body, { created: true }, "body");
  expectEqual(received.length, 1, "requests received");
  expectEqual(received[0].headers.authorization, "Bearer clear-token", "authorization");
  expectEqual(received[0].body, '{"email":"a@b.test"}', "sent body");
});

await check("an unknown tool is a protocol error", async () => {
  try {
    await client.callTool({ name: "no_such_tool", arguments: {} });
  } catch (error) {
    expectEqual([error.code, error.message.includes("tool not found")], [-32602, true], "error");
    return;
  }
  throw new Error("the call succeeded");
});

await check("terminating the session ends it on the server", async () => {
  const old = transport.sessionId;
  await transport.terminateSession();
  if (transport.sessionId !== undefined) throw new Error("session still set");
  const after = await fetch(endpoint, {
    method: "POST",
    headers: { "Content-Type": "application/json", Accept: "application/json, text/event-stream", "Mcp-Session-Id": old },
    body: JSON.stringify({ jsonrpc: "2.0", id: 99, method: "ping" }),
  });
  expectEqual(after.status, 404, "old session");
  await client.close();
});

await check("stop_mcp_server stops the endpoint", async () => {
  expectEqual((await app.call("stop_mcp_server")).ok, null, "stop");
  expectEqual((await app.call("get_mcp_status")).ok, null, "status");
});

await app.close();
target.close();
rmSync(home, { recursive: true, force: true });
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
