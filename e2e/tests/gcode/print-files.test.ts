// Print files from the real window `main`: a dropped file is staged in
// chunks with the stage-id header, inspected, and uploaded to the hub fake's
// G-code library (HTTPS under a throwaway CA, through KELVORA_TEST_HOSTS)
// with progress events; the fake opens the stored container and checks it.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { type Hub, startHub } from '../../../testing/peers/hub/server.ts';
import { startApp, type App } from '../../harness/harness.ts';
import { call } from '../../harness/page.ts';

const header = '; estimated printing time (normal mode) = 1h 2m 3s\n; total layers count = 42\n';
const settings = '; CONFIG_BLOCK_START\n; printer_model = K1\n; filament_type = PETG\n; CONFIG_BLOCK_END\n';
const body = 'G1 X10 Y10 E0.5\n'.repeat(180_000);
const gcode = Buffer.from(header + body + settings);

describe('print files', () => {
  let hub: Hub;
  let app: App;
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-e2e-print-files-'));

  before(async () => {
    hub = await startHub(scratch);
    app = await startApp({ env: { KELVORA_TEST_HOSTS: `hub=${hub.origin};ca=${hub.caFile}` } });
  });

  after(async () => {
    await app?.close();
    await hub?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  test('stages a dropped file in chunks, inspects it and uploads it encrypted', async () => {
    const outcome = await app.run<{
      id: string;
      path: string;
      header: Record<string, unknown>;
      upload: { cipher_size: number };
      events: { stage: string }[];
      wrong: unknown;
      discarded: unknown;
    }>(
      `${call}
      const [apiBase, bytes] = [args[0], Uint8Array.from(atob(args[1]), (c) => c.charCodeAt(0))];
      const id = await ok('stage_gcode_open', { fileName: 'drop/part.gcode', size: bytes.length });
      const half = Math.floor(bytes.length / 2);
      for (const piece of [bytes.subarray(0, half), bytes.subarray(half)]) {
        const answer = await call('stage_gcode_chunk', piece, { 'Gcode-Stage-Id': id });
        if (answer.status !== 200) throw new Error(JSON.stringify(answer.json));
      }
      const path = await ok('stage_gcode_finish', { id });
      const header = await ok('inspect_gcode_file', { path });
      const events = [];
      const g = ipc();
      const handlers = g.eventHandlers.get('gcode-upload://progress') ?? new Map();
      handlers.set(-21, (payload) => events.push(payload));
      g.eventHandlers.set('gcode-upload://progress', handlers);
      await ok('plugin:event|listen', { event: 'gcode-upload://progress', handler: 21 });
      const upload = await ok('upload_gcode_asset', { path, apiBase: apiBase + '/', authToken: 'test-token' });
      const wrong = (await call('stage_gcode_chunk', new Uint8Array([1]), { 'Gcode-Stage-Id': id })).json;
      const discarded = await ok('stage_gcode_discard', { id });
      return { id, path, header, upload, events, wrong, discarded };
      `,
      hub.origin,
      gcode.toString('base64'),
    );

    assert.equal(outcome.path, join(app.home, 'cache/tech.kelvora.hub/gcode-stage', outcome.id, 'part.gcode'));
    assert.equal(outcome.header.file_name, 'part.gcode');
    assert.equal(outcome.header.size, gcode.length);
    assert.equal(outcome.header.printer_model, 'K1');
    assert.equal(outcome.header.filament_type, 'PETG');
    assert.equal(outcome.header.est_print_secs, 3723);
    assert.equal(outcome.header.layer_count, 42);

    const sha256 = createHash('sha256').update(gcode).digest('hex');
    const segments = Math.ceil(gcode.length / 1048576);
    assert.deepEqual(outcome.upload, { sha256, plain_size: gcode.length, cipher_size: 24 + gcode.length + 16 * segments, existed: false });
    assert.equal(hub.library.files.get(sha256)?.state, 'finalized');
    const stages = outcome.events.map((e) => e.stage);
    assert.ok(stages.includes('hashing') && stages.includes('uploading'), stages.join());
    assert.deepEqual(outcome.events.at(-1), { sha256, stage: 'finalizing', done: outcome.upload.cipher_size, total: outcome.upload.cipher_size });

    assert.equal(outcome.wrong, `The staged file ${outcome.id} is already finished`);
    assert.equal(outcome.discarded, null);
    assert.ok(!existsSync(outcome.path));
    assert.equal(statSync(join(app.home, 'cache/tech.kelvora.hub/gcode-stage')).mode & 0o777, 0o700);
  });
});
