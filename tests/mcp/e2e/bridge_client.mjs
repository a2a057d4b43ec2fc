// Drives vexo-motion-mcp with the official MCP TypeScript SDK client, as an MCP host would.
//
//   node bridge_client.mjs <bridge program> <control|readonly|none> [video file]
//
// The bridge gets only the variables the SDK passes by default plus the ones given here, so the
// runtime and temporary folders (where the desktop program's descriptor and socket live) are
// passed explicitly. Prints one line per step; exits 1 at the first failed check.

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import assert from 'node:assert/strict';

const [bridge, mode, videoPath] = process.argv.slice(2);
const deadline = Date.now() + 90_000; // a bound for the waits below, not a speed requirement

function step(text) {
  process.stdout.write(`step: ${text}\n`);
}

function textOf(result) {
  assert.ok(Array.isArray(result.content) && result.content.length >= 1, 'a tool result has content');
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

function environment() {
  const env = { LANG: process.env.LANG ?? 'C.UTF-8' };
  for (const name of ['XDG_RUNTIME_DIR', 'TMPDIR', 'VEXO_ZAVARA_INSTANCE_ID']) {
    if (process.env[name] !== undefined) env[name] = process.env[name];
  }
  return env;
}

async function call(client, name, args = {}) {
  return client.callTool({ name, arguments: args });
}

async function expectRefusal(client, name, args, code) {
  const result = await call(client, name, args);
  assert.equal(result.isError, true, `${name} is refused`);
  assert.equal(result.structuredContent?.code, code, `${name} is refused with ${code}: ${textOf(result)}`);
  return result;
}

// A mutating call with the current revision. Background work (the camera side, playback opening
// the source) may move the revision between reading and calling, so a stale refusal is retried
// with a fresh revision, as a client of an optimistic lock does.
async function mutate(client, name, args) {
  for (let attempt = 0; ; ++attempt) {
    const revision = (await snapshot(client)).revision;
    const result = await call(client, name, { ...args, expectedRevision: revision });
    if (result.structuredContent?.code !== 'stale_revision' || attempt >= 20 || Date.now() >= deadline) return result;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function snapshot(client) {
  const result = await call(client, 'vexo_get_snapshot');
  assert.equal(result.isError, false, `snapshot: ${textOf(result)}`);
  assert.equal(typeof result.structuredContent.revision, 'number');
  assert.deepEqual(JSON.parse(textOf(result)), result.structuredContent);
  return result.structuredContent;
}

async function listTools(client) {
  const { tools } = await client.listTools();
  assert.equal(tools.length, 22, 'the catalogue lists 22 tools');
  assert.equal(tools[0].name, 'vexo_get_capabilities');
  assert.equal(tools[21].name, 'vexo_screenshot');
  const readOnly = tools.filter((tool) => tool.annotations?.readOnlyHint).map((tool) => tool.name).sort();
  assert.deepEqual(readOnly, ['vexo_get_camera', 'vexo_get_capabilities', 'vexo_get_events', 'vexo_get_performance',
    'vexo_get_snapshot', 'vexo_get_ui']);
  step('22 tools listed');
}

// Waits until the source analysis has ended, following the event history by its cursor and
// reading the snapshot whenever the source state changed.
async function waitForSource(client) {
  let cursor = 0;
  for (;;) {
    assert.ok(Date.now() < deadline, 'the opened video is analysed in time');
    const events = await call(client, 'vexo_get_events', { cursor, limit: 100 });
    assert.equal(events.isError, false, `events: ${textOf(events)}`);
    const page = events.structuredContent;
    cursor = page.nextCursor;
    if (page.events.some((event) => event.code === 'source.state_changed')) {
      const state = (await snapshot(client)).source.state;
      step(`source state ${state}`);
      if (state === 'ready') return;
      assert.notEqual(state, 'error', 'the generated video opens');
    }
    if (page.events.length === 0) await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function control(client) {
  await listTools(client);
  const capabilities = await call(client, 'vexo_get_capabilities');
  assert.equal(capabilities.isError, false, textOf(capabilities));
  assert.equal(capabilities.structuredContent.controlEnabled, true);
  assert.equal(capabilities.structuredContent.methods.length, 22);

  const before = await snapshot(client);
  step(`snapshot at revision ${before.revision}, source ${before.source.state}`);

  const stale = await expectRefusal(client, 'vexo_set_range',
    { startFrame: 0, endFrameExclusive: 2, expectedRevision: before.revision + 1000 }, 'stale_revision');
  step(`stale revision refused: ${textOf(stale)}`);

  const opened = await mutate(client, 'vexo_open_video', { path: videoPath });
  assert.equal(opened.isError, false, `open: ${textOf(opened)}`);
  assert.equal(opened.structuredContent.accepted, true);
  step('open accepted');
  await waitForSource(client);

  const shot = await mutate(client, 'vexo_screenshot', { maxWidth: 640 });
  assert.equal(shot.isError, false, `screenshot: ${textOf(shot)}`);
  assert.equal(shot.content.length, 2, 'text item and image item');
  assert.equal(shot.content[1].type, 'image');
  assert.equal(shot.content[1].mimeType, 'image/png');
  const png = Buffer.from(shot.content[1].data, 'base64');
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'PNG signature');
  assert.equal('pngBase64' in shot.structuredContent, false);
  assert.ok(!textOf(shot).includes(shot.content[1].data.slice(0, 64)), 'the text item does not repeat the image');
  step(`screenshot of ${png.length} bytes`);
}

async function readOnly(client) {
  await listTools(client);
  const capabilities = await call(client, 'vexo_get_capabilities');
  assert.equal(capabilities.isError, false, textOf(capabilities));
  assert.equal(capabilities.structuredContent.controlEnabled, false);
  const current = await snapshot(client);
  for (const [name, args] of [
    ['vexo_open_video', { path: videoPath, expectedRevision: current.revision }],
    ['vexo_screenshot', { expectedRevision: current.revision }],
    ['vexo_cancel_export', {}], // refused before the revision is looked at
  ]) {
    await expectRefusal(client, name, args, 'control_disabled');
    step(`${name} refused: control_disabled`);
  }
}

async function noInstance(client) {
  await listTools(client);
  const message = 'No running VEXO Vidizi diagnostic instance was found.';
  for (const name of ['vexo_get_snapshot', 'vexo_open_video']) {
    const result = await expectRefusal(client, name, { path: '/nonexistent', expectedRevision: 1 },
      'bridge_connection_error');
    assert.equal(result.structuredContent.message, message);
    assert.equal(textOf(result), message);
    step(`${name}: bridge_connection_error`);
  }
}

const transport = new StdioClientTransport({
  command: bridge,
  args: [],
  env: environment(),
  stderr: 'inherit',
  maxBufferSize: 128 * 1024 * 1024,
});
const client = new Client({ name: 'vexo-motion e2e', version: '1.0.0' });

try {
  await client.connect(transport);
  step(`connected to ${client.getServerVersion()?.name}`);
  if (mode === 'control') await control(client);
  else if (mode === 'readonly') await readOnly(client);
  else if (mode === 'none') await noInstance(client);
  else throw new Error(`unknown mode ${mode}`);
  step('passed');
  await client.close();
  process.exit(0);
} catch (error) {
  process.stdout.write(`failed: ${error?.stack ?? error}\n`);
  await client.close().catch(() => {});
  process.exit(1);
}
