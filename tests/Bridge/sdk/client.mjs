// The official MCP TypeScript SDK client against tarnwick-mcp, with a fake application on the agent
// socket. Usage: node client.mjs <path of tarnwick-mcp>
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import Ajv from "ajv";
import assert from "node:assert/strict";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const bridge = process.argv[2];
assert.ok(bridge, "usage: node client.mjs <tarnwick-mcp>");

// The application's side: one request line per connection, one reply line.
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tarnwick-sdk-"));
const socketPath = path.join(dir, "agent.sock");
const requests = [];
const peer = net.createServer((conn) => {
  let buffered = "";
  conn.setEncoding("utf8");
  conn.on("data", (chunk) => {
    buffered += chunk;
    const newline = buffered.indexOf("\n");
    if (newline < 0) return;
    const request = JSON.parse(buffered.slice(0, newline));
    requests.push(request);
    let reply;
    if (request.tool === "list_accounts") {
      reply = { ok: true, result: { accounts: [{ id: "acc1", login: "octo" }] } };
    } else if (request.tool === "resources/read") {
      reply = { ok: true, result: { uri: request.args.uri, repositories: [] } };
    } else {
      reply = { ok: false, error: { code: "confirmation_required", message: "confirm first", hint: "Agent Review" } };
    }
    conn.end(JSON.stringify(reply) + "\n");
  });
});
await new Promise((resolve) => peer.listen(socketPath, resolve));

const transport = new StdioClientTransport({
  command: bridge,
  args: [],
  env: { ...process.env, TARNWICK_SOCKET_PATH: socketPath },
  stderr: "inherit",
});
const client = new Client({ name: "tarnwick-sdk-client-test", version: "1.0.0" });

try {
  await client.connect(transport);
  const server = client.getServerVersion();
  assert.equal(server.name, "Tarnwick");
  assert.deepEqual(client.getServerCapabilities(), { tools: {}, resources: {}, prompts: {} });
  assert.match(client.getInstructions(), /^Read tools \(L0\) work directly\./);

  const { tools } = await client.listTools();
  assert.equal(tools.length, 60);
  assert.equal(new Set(tools.map((t) => t.name)).size, 60);
  // Every input schema is a schema a strict validator accepts, and describes an object.
  const ajv = new Ajv({ strict: true, allErrors: true });
  for (const tool of tools) {
    assert.match(tool.description, /^\[L[0-3]\] /, tool.name);
    const validate = ajv.compile(tool.inputSchema);
    assert.equal(tool.inputSchema.type, "object", tool.name);
    const required = tool.inputSchema.required ?? [];
    const sample = {};
    for (const name of required) {
      const type = tool.inputSchema.properties[name].type;
      sample[name] = { string: "x", integer: 1, boolean: true, object: {}, array: [] }[type];
    }
    assert.ok(validate(sample), `${tool.name}: ${JSON.stringify(validate.errors)}`);
    assert.ok(!validate({ ...sample, unexpectedArgument: 1 }), `${tool.name} accepts unknown arguments`);
  }

  const { resources } = await client.listResources();
  assert.equal(resources.length, 9);
  assert.equal(resources[0].uri, "tarnwick://repositories/local");
  const { prompts } = await client.listPrompts();
  assert.equal(prompts.length, 6);
  const prompt = await client.getPrompt({ name: "cleanup_today" });
  assert.equal(prompt.messages.length, 1);
  assert.equal(prompt.messages[0].role, "user");

  const call = await client.callTool({ name: "list_accounts", arguments: {} });
  assert.equal(call.isError, false);
  assert.deepEqual(JSON.parse(call.content[0].text), { accounts: [{ id: "acc1", login: "octo" }] });

  const refused = await client.callTool({ name: "git_fetch", arguments: { repoId: "r1", confirmationToken: "t" } });
  assert.equal(refused.isError, true);
  assert.deepEqual(JSON.parse(refused.content[0].text), {
    error: { code: "confirmation_required", message: "confirm first", hint: "Agent Review" },
  });

  const read = await client.readResource({ uri: "tarnwick://settings" });
  assert.equal(read.contents.length, 1);
  assert.equal(read.contents[0].uri, "tarnwick://settings");
  assert.equal(read.contents[0].mimeType, "application/json");
  assert.deepEqual(JSON.parse(read.contents[0].text), { uri: "tarnwick://settings", repositories: [] });

  assert.deepEqual(
    requests.map((r) => [r.tool, r.args]),
    [
      ["list_accounts", {}],
      ["git_fetch", { repoId: "r1", confirmationToken: "t" }],
      ["resources/read", { uri: "tarnwick://settings" }],
    ],
  );
  await client.ping();
  console.log("MCP SDK client: 60 tools, 9 resources, 6 prompts; call and read through the fake application");
} finally {
  await client.close();
  peer.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
