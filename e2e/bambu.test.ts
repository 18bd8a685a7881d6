// The Bambu commands from the real window `main`: routed, granted and
// answered in the backend's forms (the Bambu pages stay off on Linux, so
// the page calls them directly). Only commands that start no listener and
// reach no printer are called here; the C++ tests drive the rest.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startApp, type App } from './harness.ts';
import { call } from './page.ts';

describe('bambu commands', () => {
  let app: App;

  before(async () => {
    app = await startApp();
  });

  after(async () => {
    await app?.close();
  });

  test('answers states, commands and probes with their codes', async () => {
    const outcome = await app.run<Record<string, unknown>>(
      `${call}
      return {
        states: await ok('bambu_states', {}),
        command: await refusal('bambu_command', { id: 'bambu:01P00A123456789', command: 'pause' }),
        variant: await refusal('bambu_command', { id: 'bambu:01P00A123456789', command: 'explode' }),
        probe: await refusal('bambu_probe', { host: 'not a host' }),
        code: await refusal('bambu_update_code', { id: 'bambu:01P00A123456789', code: 'short' }),
        missing: await refusal('bambu_probe', {}),
      };
      `,
    );
    assert.deepEqual(outcome.states, []);
    assert.equal(outcome.command, 'not_found');
    assert.match(String(outcome.variant), /`pause`, `resume`, `cancel`/);
    assert.equal(outcome.probe, 'invalid_host');
    assert.equal(outcome.code, 'invalid_code');
    assert.match(String(outcome.missing), /host/);
  });
});
