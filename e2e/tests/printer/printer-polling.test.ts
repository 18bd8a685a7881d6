// A minute on a printer's dashboard against the fake printer: its HTTP
// requests counted by path, each path held to what its polls may send.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import type { App } from '../../harness/harness.ts';
import { localRecord, openDashboard, openPrinterWindow, printerWindow } from '../../harness/printerWindow.ts';

const WINDOW_MS = 60_000;

// Every poll of the dashboard by path, with its period in milliseconds. Three
// share the objects query: the printer status (3 s on the page's remote
// profile, kept beside the socket), the filament drivers' status (2.5 s; the
// fake's save_variables asks for it) and the save-config state (10 s). The
// header's door and light switches and the power devices panel each load the
// device list every 10 s; the alert chips read the server info every 30 s.
const POLLS: Record<string, number[]> = {
  '/printer/objects/query': [3_000, 2_500, 10_000],
  '/machine/device_power/devices': [10_000, 10_000],
  '/server/info': [30_000],
  '/quorvane/toolheads': [30_000],
  '/quorvane/spools': [30_000],
};
// A request that no poll sends is a load on opening or on an event of the idle
// printer: it may come again on a reconnect, never on a timer.
const UNPOLLED_LIMIT = 2;

// A poll started before the window sends at most one request per period in it,
// and one more when a period ends at the window's edge. Late timers only send fewer.
const limitOf = (path: string) => POLLS[path]?.reduce((sum, periodMs) => sum + Math.floor(WINDOW_MS / periodMs) + 1, 0) ?? UNPOLLED_LIMIT;

describe('a minute on the printer dashboard', () => {
  const fake = new FakePrinter({ host: '127.0.100.2', mode: 'open' });
  const printer = localRecord('127.0.100.2', 'Voron Polled');
  let app: App;
  let page: ReturnType<typeof printerWindow>;
  let close: () => Promise<void>;

  before(async () => {
    ({ app, page, close } = await openPrinterWindow(fake, printer));
  });
  after(() => close());

  test('sends each path no more often than its polls allow', async () => {
    await openDashboard(app, page, fake, printer);
    fake.moonraker.calls = [];
    // The measured window itself, not a wait for an event.
    await new Promise((resolve) => setTimeout(resolve, WINDOW_MS));
    const counts = new Map<string, number>();
    for (const call of fake.moonraker.calls) {
      if (call.method === 'RPC') continue;
      const path = new URL(call.path, 'http://printer').pathname;
      counts.set(path, (counts.get(path) ?? 0) + 1);
    }
    const rows = [...counts].sort(([a], [b]) => a.localeCompare(b)).map(([path, count]) => ({ path, count, limit: limitOf(path) }));
    console.log(`HTTP requests in ${WINDOW_MS / 1000} s on the dashboard:`);
    console.table(rows);
    assert.ok((counts.get('/quorvane/toolheads') ?? 0) >= 1, 'the dashboard reads the toolheads');
    assert.ok((counts.get('/quorvane/toolheads') ?? 0) <= 3);
    assert.deepEqual(
      rows.filter((row) => row.count > row.limit),
      [],
    );
  });
});
