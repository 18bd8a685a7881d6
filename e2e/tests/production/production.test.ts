// The production page in the real window, signed in at the identity-provider
// fake, against the hub fake's production and filament areas and fake
// printers on 127.0.37.x and 127.0.46.x (local printers linked to hub
// devices, reached without the VPN, and hub printers that get file copies). Screenshots go to e2e/artifacts/; the label sheet is
// saved through the test save dialog and read back with poppler and zbar.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { type Hub, startHub } from '../../../testing/peers/hub/server.ts';
import type { Idp } from '../../../testing/peers/idp/idp.ts';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { screenshot, shortestLimitMs, startApp, unlockKeyring, waitFor, type App } from '../../harness/harness.ts';
import { call, notesRead } from '../../harness/page.ts';
import { startSignInIdp } from '../../harness/peers.ts';
import { localRecord, printerWindow } from '../../harness/printerWindow.ts';

const local = (host: string, name: string, hubDeviceId: number) => localRecord(host, name, { port: 7125, hubDeviceId, channel: 'lan', hubAccountSub: 'ann' });

describe('production page', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-e2e-production-'));
  let hub: Hub;
  let idp: Idp;
  let app: App;
  const alpha = new FakePrinter({ host: '127.0.37.2', mode: 'open' });
  const beta = new FakePrinter({ host: '127.0.37.3', mode: 'open' });
  const gamma = new FakePrinter({ host: '127.0.37.4', mode: 'open' });
  const printers = [local('127.0.37.2', 'Alpha', 101), local('127.0.37.3', 'Beta', 102), local('127.0.37.4', 'Gamma', 103), local('127.0.37.5', 'Delta', 105)];
  const ids: Record<string, string> = {};

  // Storage is set, the page reloads at the dashboard, and the route is then opened in place.
  async function boot(path: string, list: unknown[] = printers): Promise<void> {
    await app.client.executeScript(
      `localStorage.clear();
       localStorage.setItem('kelvorahub_language', 'en');
       localStorage.setItem('production.guide.seen.v2', '1');
       localStorage.setItem('kelvora:local-printers', arguments[0]);
       history.replaceState(null, '', '#/dashboard');`,
      [JSON.stringify(list)],
    );
    await app.run(notesRead);
    await app.reload();
    await waitFor(
      'the signed-in layout',
      async () => ((await app.client.executeScript('return location.hash', [])) === '#/dashboard' && (await text('main')) !== '' ? true : undefined),
      20_000,
    );
    await app.run(`location.hash = '#' + args[0];`, path);
  }

  const shown = (testId: string, timeoutMs = 30_000) => printerWindow(app).shown(testId, timeoutMs);

  const text = (css: string) => app.run<string>(`return [...document.querySelectorAll(args[0])].map((n) => n.innerText).join('\\n');`, css);

  const until = async (what: string, css: string, pattern: RegExp, timeoutMs = 30_000) => {
    let found = '';
    return waitFor(
      what,
      async () => {
        found = await text(css);
        return pattern.test(found) ? found : undefined;
      },
      timeoutMs,
      async () => {
        await screenshot(app, 'production-failed', 0);
        return `${css} shows: ${found.slice(0, 1500)}`;
      },
    );
  };

  // Clicks the first element matching `css` whose text (or aria-label) is `label`, inside `within` when given.
  const press = (css: string, label: string | RegExp, within?: string, waitMs = shortestLimitMs) =>
    app.run(
      `const [css, label, flags, within, waitMs] = args;
       const pattern = flags === null ? null : new RegExp(label, flags);
       // The control may still be on its way in (data loading, a lazy chunk): wait for it a while.
       const find = () => {
         const root = within ? document.querySelector(within) : document;
         const node = root && [...root.querySelectorAll(css)].find((n) => {
           const words = (n.innerText || n.getAttribute('aria-label') || '').trim();
           return pattern ? pattern.test(words) : words === label || n.getAttribute('aria-label') === label;
         });
         return { root, node };
       };
       const deadline = Date.now() + waitMs;
       let { root, node } = find();
       while (!node && Date.now() < deadline) {
         await new Promise((r) => setTimeout(r, 100));
         ({ root, node } = find());
       }
       if (!root) throw new Error('no ' + within);
       if (!node) throw new Error('no ' + css + ' ' + label + ' in ' + (root.innerText ?? '').slice(0, 1500));
       node.scrollIntoView({ block: 'center' });
       node.click();`,
      css,
      label instanceof RegExp ? label.source : label,
      label instanceof RegExp ? label.flags : null,
      within ?? null,
      waitMs,
    );

  // Types into an input as a person would, so React sees the change.
  const type = (css: string, value: string, index = 0) =>
    app.run(
      `const input = document.querySelectorAll(args[0])[args[2]];
       if (!input) throw new Error('no ' + args[0]);
       const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
       Object.getOwnPropertyDescriptor(proto, 'value').set.call(input, args[1]);
       input.dispatchEvent(new Event('input', { bubbles: true }));`,
      css,
      value,
      index,
    );

  // Hands a file to a file input, as choosing it in the native dialog does.
  const chooseFile = (css: string, name: string, base64: string) =>
    app.run(
      `const input = document.querySelector(args[0]);
       const bytes = Uint8Array.from(atob(args[2]), (c) => c.charCodeAt(0));
       const list = new DataTransfer();
       list.items.add(new File([bytes], args[1]));
       input.files = list.files;
       input.dispatchEvent(new Event('change', { bubbles: true }));`,
      css,
      name,
      base64,
    );

  // A click by the WebDriver, for controls that open on pointer events.
  const realClick = (css: string) => printerWindow(app).click(css);
  const shot = (name: string) => printerWindow(app).screenshot(name);

  const requests = (method: string, path: RegExp) => hub.log.filter((entry) => entry.method === method && path.test(entry.path));

  before(async () => {
    await unlockKeyring();
    hub = await startHub(scratch);
    idp = await startSignInIdp({ key: join(scratch, 'server.key'), cert: join(scratch, 'server.pem'), caFile: hub.caFile });
    await Promise.all([alpha.start(), beta.start(), gamma.start()]);

    const p = hub.production;
    const main = p.addQueue('Main', 5, [101, 103]);
    ids.main = main.queue_id;
    p.addDevice({ device_id: 101 });
    p.addDevice({ device_id: 102 });
    p.addDevice({ device_id: 103, last_poll_slots: [] });
    p.addDevice({ device_id: 104 });
    p.addDevice({ device_id: 105 });
    const bracket = p.addOrder({ queue_id: main.queue_id, name: 'Bracket', quantity: 4, median_good_secs: 3600, due_at: new Date(Date.now() + 90 * 60_000).toISOString() });
    ids.bracket = bracket.order_id;
    p.lease(101, bracket.order_id);
    // Beta and Gamma each finished a part that waits on the bed.
    for (const device of [102, 103]) {
      p.lease(device, bracket.order_id);
      p.finish(device, 'good', 21.5);
    }
    const lid = p.addOrder({ queue_id: main.queue_id, name: 'Lid', quantity: 3 });
    ids.lid = lid.order_id;
    p.lease(105, lid.order_id);
    const hook = p.addOrder({ queue_id: 'fleet', name: 'Hook', quantity: 1 });
    ids.hook = p.lease(104, hook.order_id).task_id;
    p.finish(104, 'scrap', 12.5);
    p.block(ids.hook);
    hub.production.slotsRequired.add(103);
    hub.production.devices.get(103)!.last_poll_slots = [{ slot: '0', material_type: 'PLA', color: '#FF0000', catalog_key: null }];

    alpha.moonraker.klipper.set('print_stats', { state: 'printing', filename: `mes/${'a'.repeat(64)}.gcode`, print_duration: 1200 });
    alpha.moonraker.klipper.set('display_status', { progress: 0.4 });

    const f = hub.filament;
    f.catalog = [
      {
        key: 'acme-pla-black',
        manufacturer: 'Acme',
        name: 'Basic Black',
        material: 'PLA',
        color_hex: '#111111',
        density: 1.24,
        diameter: 1.75,
        weight_g: 1000,
        spool_weight_g: 250,
      },
      { key: 'bolt-petg', manufacturer: 'Bolt', name: 'Clear', material: 'PETG', color_hex: '#DDEEFF', density: 1.27, diameter: 1.75, weight_g: 1000, spool_weight_g: 200 },
      { key: 'cobalt-petg', manufacturer: 'Cobalt', name: 'Red', material: 'PETG', color_hex: '#CC2222', density: 1.27, diameter: 1.75, weight_g: 1000, spool_weight_g: null },
    ];
    ids.loaded = f.addSpool({ material: 'PLA', color_name: 'Black', remaining_g: 700, state: 'loaded', binding: { device_id: 101, slot_id: '1', system: 'kelvora' } }).code;
    ids.petg = f.addSpool({ manufacturer: 'Bolt', name: 'Clear', material: 'PETG', color_name: 'Clear', color_hex: '#DDEEFF', remaining_g: 400, location: 'Shelf A' }).code;
    ids.old = f.addSpool({ manufacturer: 'Cobalt', name: 'Red', material: 'PETG', color_name: 'Red', color_hex: '#CC2222', remaining_g: 90 }).code;
    f.thresholds = [{ material: 'PLA', min_grams: 5000 }];

    app = await startApp({ env: { KELVORA_TEST_HOSTS: `hub=${hub.origin};id=${idp.origin};ca=${hub.caFile}` } });
    const token = await app.run<string>(
      `${call}
       const status = await ok('plugin:auth|login_native', { username: 'ann', password: 'pw-ann-Secret1' });
       return status.token;`,
    );
    hub.auth.tokens.add(token);
  });

  after(async () => {
    await app?.close();
    await Promise.all([alpha.stop(), beta.stop(), gamma.stop()]);
    await idp?.close();
    await hub?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  test('fleet: tiles, pause and stop, beds, participation, priorities, cancel', async () => {
    await boot('/production');
    await shown('fleet-tab');
    await until('the printing tile', '[data-testid="fleet-tile"][data-printer="Alpha"]', /Bracket · part 1 of 4[\s\S]*40%/);
    await until('the beds', '[data-testid="do-now"]', /Remove from all \(2\)/);
    await shot('production-fleet');

    // Pause, then stop after the confirmation.
    await press('[data-testid="fleet-tile"][data-printer="Alpha"] button', 'Pause');
    await waitFor('paused', () => (alpha.moonraker.klipper.objects.print_stats!.state === 'paused' ? true : undefined));
    await until('the resume button', '[data-testid="fleet-tile"][data-printer="Alpha"]', /Resume/);
    await press('[data-testid="fleet-tile"][data-printer="Alpha"] button', 'Stop');
    await until('the stop question', '[role=alertdialog]', /Stop printing on “Alpha”\?[\s\S]*attempt 2 of 3 will count/);
    await shot('production-stop-print');
    await press('[role=alertdialog] button', 'Stop');
    await waitFor('cancelled', () => (alpha.moonraker.klipper.objects.print_stats!.state === 'cancelled' ? true : undefined));
    await waitFor('the question closed', async () => ((await text('[role=alertdialog]')) === '' ? true : undefined));
    await new Promise((resolve) => setTimeout(resolve, 800));

    // Two beds in one dialog: Gamma is refused until its material is named.
    await press('[data-testid="do-now"] button', 'Remove from all (2)');
    await shown('bed-dialog');
    for (let i = 0; i < 2; i += 1) await press('[data-testid="bed-row"] button', 'Good', `[data-testid="bed-row"]:nth-of-type(${i + 1})`, 0).catch(() => undefined);
    await app.run(
      `document.querySelectorAll('[data-testid="bed-row"]').forEach((row) => [...row.querySelectorAll('button')].find((b) => b.innerText.trim() === 'Good')?.click());`,
    );
    await until('both ready', '[data-testid="bed-summary"]', /Ready to send: 2 of 2/);
    await shot('production-bed-dialog');
    await press('[data-testid="bed-submit"]', 'Bed is clear');
    await until('the partial text', '[data-testid="bed-partial"]', /Accepted: Beta\. The rest are below/);
    await until('the material question', '[data-testid="bed-dialog"]', /What is loaded\?[\s\S]*The printer reports no material/);
    await shot('production-bed-partial');
    await type('[data-testid="bed-slot"] input[aria-label="Material in slot 0"]', 'petg');
    await press('[data-testid="bed-submit"]', 'Bed is clear');
    await waitFor('the dialog closed', async () => ((await text('[data-testid="bed-dialog"]')) === '' ? true : undefined));
    const cleared = requests('POST', /\/devices\/103\/bed-clear$/).map((entry) => entry.json as Record<string, unknown>);
    assert.equal(cleared.length, 2);
    assert.deepEqual(cleared[1], { verdict: 'good', scrap_reason: null, scrap_note: null, slots: [{ slot: '0', material_type: 'PETG', color: null, catalog_key: null }] });
    assert.equal(hub.production.devices.get(102)!.bed_state, 'clear');

    // An idle printer without sensors that lacks the queue's material is asked for it.
    Object.assign(hub.production.devices.get(103)!, { idle_reason: 'no_material', last_poll_slots: [], bed_state: 'clear' });
    await until('the material item', '[data-testid="do-now"]', /Name the material/);
    await press('[data-testid="do-now"] button', 'Name the material');
    await until('the material dialog', '[data-testid="bed-dialog"]', /Name material — Gamma[\s\S]*No sensors — the printer gets work only for the material you name\./);
    await shot('production-material-dialog');
    await press('[data-testid="bed-submit"]', 'Save material');
    await waitFor('the material dialog closed', async () => ((await text('[data-testid="bed-dialog"]')) === '' ? true : undefined));
    assert.deepEqual(requests('POST', /\/devices\/103\/bed-clear$/).at(-1)!.json, {
      verdict: null,
      scrap_reason: null,
      scrap_note: null,
      slots: [{ slot: '0', material_type: 'PETG', color: null, catalog_key: null }],
    });

    // Taking Beta out of production asks first while it has a part on the bed.
    hub.production.devices.get(102)!.bed_state = 'awaiting_removal';
    await until('Beta awaiting', '[data-testid="group-awaiting_removal"]', /Beta/);
    await realClick('[data-testid="fleet-tile"][data-printer="Beta"] [data-testid="tile-menu"]');
    await shown('menu-participation');
    await realClick('[data-testid="menu-participation"]');
    await until('the question', '[role=alertdialog]', /Take “Beta” out of production\?[\s\S]*take the part off and press “Bed is clear”/);
    await shot('production-participation-off');
    await press('[role=alertdialog] button', 'Take out');
    await waitFor('participation off', () => (hub.production.devices.get(102)!.participating === false ? true : undefined));

    // A printer without a model cannot be enabled: Beta's model is missing now.
    hub.production.devices.get(102)!.printer_model_key = null;
    hub.production.devices.get(102)!.bed_state = 'clear';
    await until('the group of printers out of production', '[data-testid="group-not_participating"]', /Not in production · 1/);
    await press('[data-testid="group-not_participating"] button', /Not in production/);
    await until('the set-model text', '[data-testid="fleet-tile"][data-printer="Beta"]', /Printer model not set/);

    // Three raises of the queue's priority write once, +3.
    const before = requests('PATCH', /\/queues\//).length;
    for (let i = 0; i < 3; i += 1) await press('[data-testid="queue-card"][data-queue="Main"] header button', 'Raise priority');
    await waitFor('one priority write', () => (requests('PATCH', /\/queues\//).length > before ? true : undefined));
    // One more raise writes after anything the three could still send: no second write of 8 comes first.
    await waitFor('the raise enabled again', async () =>
      (await app.run<boolean>(
        `return [...document.querySelectorAll('[data-testid="queue-card"][data-queue="Main"] header button')].some((b) => b.getAttribute('aria-label') === 'Raise priority' && !b.disabled);`,
      ))
        ? true
        : undefined,
    );
    await press('[data-testid="queue-card"][data-queue="Main"] header button', 'Raise priority');
    const writes = await waitFor('the fourth raise written', () => {
      const seen = requests('PATCH', /\/queues\//).slice(before);
      return seen.length > 1 ? seen.map((entry) => entry.json as { priority: number }) : undefined;
    });
    assert.deepEqual(writes[0], { priority: 8 });
    assert.notEqual(writes[1]!.priority, 8, 'the three raises wrote more than once');

    // Drag Beta's tile onto the queue with pointer events (the two may not share the viewport).
    await app.run(
      `const handle = document.querySelector('[data-testid="fleet-tile"][data-printer="Beta"] [data-testid="drag-handle"]');
       const card = document.querySelector('[data-testid="queue-card"][data-queue="Main"]');
       const from = handle.getBoundingClientRect();
       const to = card.getBoundingClientRect();
       const at = (x, y) => ({ bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, buttons: 1, isPrimary: true, pointerId: 7, pointerType: 'mouse' });
       const pause = () => new Promise((r) => setTimeout(r, 60));
       const [x0, y0] = [from.x + from.width / 2, from.y + from.height / 2];
       const [x1, y1] = [to.x + to.width / 2, to.y + to.height / 2];
       handle.dispatchEvent(new PointerEvent('pointerdown', at(x0, y0)));
       await pause();
       for (let step = 1; step <= 10; step += 1) {
         document.dispatchEvent(new PointerEvent('pointermove', at(x0 + ((x1 - x0) * step) / 10, y0 + ((y1 - y0) * step) / 10)));
         await pause();
       }
       document.dispatchEvent(new PointerEvent('pointerup', at(x1, y1)));
       // The drag sensor swallows clicks until its 50 ms timer set at the drop has run; a later timer
       // with a longer delay runs after it however slow the page is, so the next press is not lost.
       await new Promise((r) => setTimeout(r, 60));`,
    );
    await waitFor('Beta attached', () => (hub.production.queues.get(ids.main!)!.device_ids.includes(102) ? true : undefined));

    // Cancel "Lid" and stop its printer: Delta cannot be reached, the warning names it.
    await press(`[data-testid="summary-order"][data-order="Lid"] button`, 'Cancel order');
    await until('the cancel dialog', '[data-testid="cancel-order-dialog"]', /Parts printing right now: 1/);
    await press('[data-testid="cancel-stop"]', /.*/);
    await shot('production-cancel-order');
    await press('[data-testid="cancel-confirm"]', 'Cancel order');
    await until('the warning', '[data-testid="fleet-notice"]', /Did not stop: Delta\. Stop them on the printer\./);
    assert.ok(hub.production.orders.get(ids.lid!)!.cancelled_at);

    // Open the blocked part's page, come back, and retry it.
    await press('[data-testid="do-now"] [data-focus-key^="blocked:"] button', 'Part');
    await until('the blocked part', '[data-testid="part-heading"]', /Hook · 1 of 1/);
    await press('[data-testid="part-back"]', /Production/);
    await shown('do-now');
    await press('[data-testid="do-now"] button', 'Retry');
    await waitFor('retried', () => (hub.production.tasks.get(ids.hook!)!.status === 'queued' ? true : undefined));

    // A failed read keeps the screen and says how old it is.
    hub.production.missing = 503;
    await until('the stale label', '[data-testid="fleet-freshness"]', /not updated — data from/, 40_000);
    await shot('production-fleet-stale');
    hub.production.missing = null;
  });

  test('orders: list, detail, part page, and the queue editor', async () => {
    await boot('/production?tab=orders&order=' + ids.bracket);
    await until('the order open', '[data-testid="order-detail"]', /#1[\s\S]*attempts/);
    await shot('production-order-detail');
    await press('[data-testid="order-detail"] a', 'Open part 2');
    await until('the part page', '[data-testid="part-heading"]', /Bracket · 2 of 4/);
    await until('its attempt', '[data-testid="part-attempts"]', /Attempts · 1[\s\S]*machine: finished/);
    await shot('production-part');
    await press('[data-testid="part-back"]', /Production/);
    await shown('orders-tab');
    await until('rows', '[data-testid="order-list"]', /Bracket[\s\S]*in progress/);
    await shot('production-orders');

    await press('[data-testid="advanced-toggle"]', 'Advanced settings');
    await shown('new-queue-name');
    await type('[data-testid="new-queue-name"]', 'Second');
    await press('[data-testid="create-queue"]', 'Create queue');
    await waitFor('the queue', () => ([...hub.production.queues.values()].some((q) => q.name === 'Second') ? true : undefined));
    await until('the new queue', '[data-testid="editor-queue"]', /Second/);
    await press('[data-testid="editor-queue"]', /^Second/);
    await until('step printers', '[data-testid="getting-started"]', /Attach a printer/);
    await type('[data-testid="attach-id"]', '103');
    await press('[data-testid="attach-printer"]', 'Attach');
    await until('attached', '[data-testid="queue-editor"]', /Gamma/);
    const gcode = Buffer.from('; test\nG28\nG1 X10\n'.repeat(100));
    await chooseFile('[data-testid="new-order-file"]', 'clip.gcode', gcode.toString('base64'));
    await until('the hash', '[data-testid="chosen-file"]', /clip\.gcode/);
    await type('[data-testid="order-qty"]', '2x');
    await shot('production-queue-editor');
    await press('[data-testid="queue-order"]', 'Queue order');
    await until('the copy result', '[data-testid="copy-result"]', /Did not get the file: Gamma\. The order is queued/);
    const second = [...hub.production.queues.values()].find((q) => q.name === 'Second')!;
    const order = await waitFor('the order', () => [...hub.production.orders.values()].find((o) => o.queue_id === second.queue_id));
    assert.equal(order.name, 'clip');
    assert.equal(order.quantity, 2);
  });

  test('inventory: batch with labels, invoice, weighing, write-off, thresholds', async () => {
    await boot('/production?tab=inventory');
    await until('the spools', '[data-testid="spool-groups"]', /PETG[\s\S]*PLA/);
    await until('the low-stock banner', '[data-testid="low-stock"]', /PLA: 700 g left, threshold 5 kg/);
    await shot('production-inventory');

    // Receive a batch of two from the catalogue and save their labels.
    await press('[data-testid="open-batch"]', 'Receive a batch');
    await shown('catalog-search');
    await type('[data-testid="catalog-search"]', 'bolt');
    await press('[data-testid="batch-form"] button', /Bolt Clear/);
    await type('[data-testid="batch-density"]', '');
    await until('the density chip', '[data-testid="density-chip"]', /1\.27 · typical for PETG/);
    await press('[data-testid="density-suggestions"] button', /other values/);
    await shot('production-density');
    await press('[data-testid="density-chip"]', /1\.27/);
    await type('[data-testid="batch-quantity"]', '2');
    await type('[data-testid="batch-unitPrice"]', '19,90');
    await type('[data-testid="batch-currency"]', 'eur');
    await shot('production-batch');
    await press('[data-testid="batch-receive"]', 'Receive');
    await until('the result', '[data-testid="batch-result"]', /Spools received: 2/);
    const batch = requests('POST', /\/filament\/batches$/).at(-1)!.json as Record<string, unknown>;
    assert.equal(batch.unit_price, '19.90');
    assert.equal(batch.currency, 'EUR');
    assert.equal(batch.catalog_key, 'bolt-petg');
    assert.ok(!('supplier' in batch));
    const target = join(app.home, 'labels.pdf');
    await app.run(`${call} await ok('plugin:e2e|save_answer', { path: args[0] });`, target);
    await press('[data-testid="batch-result"] [data-testid="print-labels-button"]', /Print labels/);
    await until('saved', '[data-testid="batch-result"] [data-testid="print-labels-status"]', /PDF saved/);
    await shot('production-batch-result');
    const codes = [...hub.filament.spools.values()].slice(-2).map((s) => s.code);
    assert.match(execFileSync('pdfinfo', [target], { encoding: 'utf8' }), /Pages:\s+1/);
    const words = execFileSync('pdftotext', [target, '-'], { encoding: 'utf8' });
    for (const code of codes) assert.ok(words.includes(`${code.slice(0, 4)}-${code.slice(4)}`), words);
    assert.match(words, /№ 4[\s\S]*№ 5/);
    execFileSync('pdftoppm', ['-r', '300', '-png', target, join(scratch, 'labels')]);
    const decoded = execFileSync('zbarimg', ['-q', '--raw', join(scratch, 'labels-1.png')], { encoding: 'utf8' })
      .trim()
      .split('\n')
      .sort();
    assert.deepEqual(decoded, codes.map((code) => `${hub.origin}/s/${code}`).sort());
    await press('[data-testid="batch-result"] button', 'Done');

    // An invoice: one row misses its net weight, another is refused with 403.
    const line = (raw: string, draft: Record<string, unknown>) => ({
      raw,
      draft: { manufacturer: 'Acme', name: 'Basic', material: 'PLA', density: 1.24, diameter: 1.75, net_weight_g: 1000, quantity: 1, unit_price: 18, ...draft },
      catalog: null,
    });
    hub.filament.invoice = {
      supplier: 'Filaments Ltd',
      document: 'INV-7',
      received_at: '2026-03-02',
      currency: 'EUR',
      lines: [
        line('PLA black 1 kg', { color_name: 'Black' }),
        line('PLA white ???', { net_weight_g: null }),
        line('PLA red 1 kg', { color_name: 'Red' }),
        line('PLA blue 1 kg', {}),
      ],
    };
    hub.filament.batchStatuses.push(201, 403);
    await press('[data-testid="open-invoice"]', 'Upload an invoice');
    await shown('invoice-drop');
    await chooseFile('[data-testid="invoice-file"]', 'SCAN.PDF', Buffer.from('%PDF-1.4 invoice').toString('base64'));
    await until('the rows', '[data-testid="invoice-table"]', /Lines: 4/);
    await until('the missing field', '[data-testid="invoice-row-missing"]', /Missing: Net weight, g/);
    await shot('production-invoice');
    await press('[data-testid="invoice-import-button"]', 'Import selected (3)');
    await until('imported', '[data-testid="invoice-imported"]', /Rows imported: 1/);
    await until('the refused row', '[data-testid="invoice-row-failed"]', /operator role required/);
    assert.equal(requests('POST', /\/filament\/batches$/).length, 3);
    await press('[data-testid="invoice-import"] button', 'Close');

    // Weigh the PETG spool (its empty spool is subtracted).
    await press('[data-testid="spool-tile"]', new RegExp(`${ids.petg!.slice(0, 4)}-${ids.petg!.slice(4)}`));
    await until('the card', '[data-testid="spool-history"]', /Received/);
    await type('[data-testid="spool-weight"]', '1250');
    await press('[data-testid="record-weight"]', 'Record weight');
    await until('weighed', '[data-testid="spool-history"]', /Weighed\s+1,000 g|Weighed\s+1 kg/);
    assert.equal(hub.filament.spools.get(ids.petg!)!.remaining_g, 1000);
    await shot('production-spool-card');

    // Take the loaded spool off its machine, then write the old one off.
    await press('[data-testid="spool-tile"]', new RegExp(`${ids.loaded!.slice(0, 4)}-${ids.loaded!.slice(4)}`));
    await until('loaded text', '[data-testid="spool-card"]', /Loaded in Alpha, slot 1\./);
    await press('[data-testid="take-off"]', 'Take off the machine');
    await waitFor('unbound', () => (hub.filament.spools.get(ids.loaded!)!.binding === null ? true : undefined));
    await press('[data-testid="spool-tile"]', new RegExp(`${ids.old!.slice(0, 4)}-${ids.old!.slice(4)}`));
    await press('[data-testid="write-off"]', 'Write off');
    await press('[data-testid="write-off-confirm"]', /Write off — the remaining weight becomes zero/);
    await waitFor('written off', () => (hub.filament.spools.get(ids.old!)!.state === 'written_off' ? true : undefined));

    // Thresholds: a duplicate is refused, then a good list is saved.
    await press('[data-testid="open-thresholds"]', 'Thresholds');
    await shown('thresholds-editor');
    await press('[data-testid="add-threshold"]', 'Add a material');
    await type('[data-testid="threshold-row"] input', 'PLA ', 2);
    await type('[data-testid="threshold-row"] input', '1', 3);
    await press('[data-testid="save-thresholds"]', 'Save thresholds');
    await until('the duplicate', '[data-testid="threshold-problem"]', /Row 2: this material is already listed above\./);
    await type('[data-testid="threshold-row"] input', 'PETG', 2);
    await type('[data-testid="threshold-row"] input', '0,5', 3);
    await press('[data-testid="save-thresholds"]', 'Save thresholds');
    await until('saved', '[data-testid="thresholds-saved"]', /Thresholds saved\./);
    assert.deepEqual(hub.filament.thresholds, [
      { material: 'PLA', min_grams: 5000 },
      { material: 'PETG', min_grams: 500 },
    ]);
    await shot('production-thresholds');

    // A spool link opens its card.
    await boot(`/production?tab=inventory&spool=${ids.petg}`);
    await until('the linked card', '[data-testid="spool-card"]', new RegExp(`${ids.petg!.slice(0, 4)}-${ids.petg!.slice(4)}`));
  });

  test('the guide, the files tab with its print dialog, and the unavailable and no-company texts', async () => {
    const sha = createHash('sha256').update('bracket-files-tab').digest('hex');
    const meta = { printer_model_key: 'kx-1', printer_model_source: 'file', slicer_material: 'PLA', est_grams: 12.5, est_print_secs: 5400, created_at: '2026-12-01T10:00:00Z' };
    hub.library.hold(sha, 'bracket.gcode', meta, 1.5 * 1024 * 1024);
    await boot('/production?tab=files');
    await until('the library', '[data-testid="files-tab"]', /G-code library[\s\S]*Using 1\.5 MB[\s\S]*bracket\.gcode[\s\S]*1\.5 MB[\s\S]*Dec 1, 2026/);
    await shot('production-files');
    // A library file's Print opens the print dialog with that file.
    await press('[data-testid="library-print"]', 'Print');
    await until('the print dialog', '[data-testid="print-file-card"]', /bracket\.gcode[\s\S]*12\.5 g/);
    await shot('production-files-print-dialog');
    await press('[data-testid="print-dialog"] button', 'Cancel');
    await waitFor('the dialog closed', async () => ((await text('[data-testid="print-dialog"]')) === '' ? true : undefined));
    // The fleet's Print opens it without a file.
    await boot('/production');
    await shown('fleet-print');
    await press('[data-testid="fleet-print"]', 'Print');
    await until('an empty print dialog', '[data-testid="print-dialog"]', /Choose on disk/);
    await press('[data-testid="print-dialog"] button', 'Cancel');
    await waitFor('the dialog closed', async () => ((await text('[data-testid="print-dialog"]')) === '' ? true : undefined));
    hub.library.files.delete(sha);
    await press('[data-testid="guide-toggle"]', 'How it works');
    await until('the guide', '[data-testid="guide-dialog"]', /How production works[\s\S]*Bed is clear/);
    await shot('production-guide');

    hub.production.missing = 503;
    await boot('/production');
    await until('unavailable', '[data-testid="production-unavailable"]', /The production queue is not available yet\./);
    await shot('production-unavailable');
    hub.production.missing = null;
    hub.production.forbidden = true;
    await boot('/production');
    await until('no company', '[data-testid="production-no-company"]', /Your account is not attached to a company/);
    await shot('production-no-company');
    hub.production.forbidden = false;
  });

  test('tile actions and focus, copies to every printer of a queue, catalogue names, the spool picture', async () => {
    const epsilon = new FakePrinter({ host: '127.0.46.2', mode: 'open' });
    const zeta = new FakePrinter({ host: '127.0.46.3', mode: 'open' });
    const nu = new FakePrinter({ host: '127.0.46.4', mode: 'open' });
    const eta = new FakePrinter({ host: '127.0.46.5', mode: 'open' });
    const fakes = [epsilon, zeta, nu, eta];
    await Promise.all(fakes.map((fake) => fake.start()));
    try {
      hub.devices.catalog = { version: 1, vendors: [{ key: 'kv', name: 'Kelvo' }], models: [{ key: 'kx-1', vendor_key: 'kv', name: 'Kestrel X1', aliases: [] }] };
      const hubPrinter = (id: number, name: string, ip: string) => ({
        id,
        printer_name: name,
        printer_serial: `SN${id}`,
        is_activated: true,
        access: { status: 'ok' },
        vpn: { ip_address: ip, online: true },
      });
      hub.devices.items.push(hubPrinter(106, 'Epsilon', '127.0.46.2'), hubPrinter(107, 'Zeta', '127.0.46.3'), hubPrinter(108, 'Eta', '127.0.46.5'));
      const p = hub.production;
      p.addDevice({ device_id: 106, printer_model_key: null, participating: false });
      p.addDevice({ device_id: 107 });
      p.addDevice({ device_id: 108 });
      const copies = p.addQueue('Copies', 1, [107, 108]);
      const gear = p.addOrder({ queue_id: copies.queue_id, name: 'Gear', quantity: 2, printer_model_key: 'kx-1' });
      const gearPart = p.lease(107, gear.order_id).task_id;
      p.finish(107, 'good', 8);
      const mine = [local('127.0.46.2', 'Epsilon', 106), localRecord('127.0.46.4', 'Nu')];

      // "Set model" opens the printer model dialog; the saved model turns the button into "Enable".
      await boot('/production', mine);
      await shown('fleet-tab');
      await press('[data-testid="group-not_participating"] button', /Not in production/);
      await until('the set-model button', '[data-testid="fleet-tile"][data-printer="Epsilon"]', /Printer model not set[\s\S]*Set model/);
      await press('[data-testid="fleet-tile"][data-printer="Epsilon"] [data-testid="tile-action"]', 'Set model');
      await shown('model-dialog');
      await realClick('[data-model-key="kx-1"]');
      await shot('production-set-model');
      await press('[data-testid="model-save"]', /Save/);
      await waitFor('the model saved', () => (requests('PATCH', /\/devices\/106\/model$/).length > 0 ? true : undefined));
      assert.deepEqual(requests('PATCH', /\/devices\/106\/model$/).at(-1)!.json, { printer_model_key: 'kx-1' });
      await until('the enable button', '[data-testid="fleet-tile"][data-printer="Epsilon"]', /Production participation is off[\s\S]*Enable/);

      // "Enable" moves the tile to another group; focus follows it to the printer's name.
      await realClick('[data-testid="fleet-tile"][data-printer="Epsilon"] [data-testid="tile-action"]');
      await waitFor('participating', () => (p.devices.get(106)!.participating ? true : undefined));
      const focused = await waitFor('focus on the name', async () => {
        const at = await app.run<string | null>(`const node = document.activeElement;
          if (node?.dataset.tileName === undefined) return null;
          return node.closest('[data-testid="fleet-tile"]').dataset.printer + ' in ' + node.closest('[data-testid^="group-"]').dataset.testid;`);
        return at ?? undefined;
      });
      assert.equal(focused, 'Epsilon in group-idle');
      await app.run(`document.activeElement.scrollIntoView({ block: 'center' });`);
      await shot('production-tile-focus');

      // "Connect" on a printer the hub does not know opens the printer registration.
      await press('[data-testid="group-not_in_cloud"] button', /Not in the cloud/);
      await until('the connect button', '[data-testid="fleet-tile"][data-printer="Nu"]', /Local — production cannot see it[\s\S]*Connect/);
      await press('[data-testid="fleet-tile"][data-printer="Nu"] [data-testid="tile-action"]', 'Connect');
      await shown('choice-cloud');
      await shot('production-connect');

      // A queue whose printers are all hub printers gets the file on each of them.
      await boot('/production?tab=orders', mine);
      await shown('advanced-toggle');
      await press('[data-testid="advanced-toggle"]', 'Advanced settings');
      await until('the queue', '[data-testid="editor-queue"]', /Copies/);
      await press('[data-testid="editor-queue"]', /^Copies/);
      await until('its printers', '[data-testid="queue-editor"]', /Zeta[\s\S]*Eta/);
      const gcode = Buffer.from('; gear\nG28\nG1 X5\n'.repeat(50));
      await chooseFile('[data-testid="new-order-file"]', 'gear.gcode', gcode.toString('base64'));
      await until('the hash', '[data-testid="chosen-file"]', /gear\.gcode/);
      await until('the copy switch', '[data-testid="queue-editor"]', /Send the file to this queue’s printers \(2\)/);
      await press('[data-testid="queue-order"]', 'Queue order');
      await until('the copies', '[data-testid="copy-result"]', /The file is on every printer of this queue \(2\)\./);
      await shot('production-copy-sent');
      for (const fake of [zeta, eta]) assert.deepEqual(fake.moonraker.klipper.files.get('gcodes/gear.gcode')?.content, gcode);
      assert.equal(epsilon.moonraker.klipper.files.has('gcodes/gear.gcode'), false);
      await waitFor('the order', () => [...p.orders.values()].find((o) => o.queue_id === copies.queue_id && o.name === 'gear'));

      // The part page names the printer's model from the catalogue.
      await boot(`/production/parts/${gearPart}`, mine);
      await until('the latest attempt', '[data-testid="part-latest"]', /Zeta · Kestrel X1/);
      await until('the file model', '[data-testid="part-file"]', /Kestrel X1/);
      await shot('production-part-catalog');

      // The spool picture tilts under the pointer where motion is allowed, and not in the light mode.
      const picture = '[data-testid="spool-tile"] svg[role="img"]';
      const drawing = () => app.run<string>(`return document.querySelector(args[0]).innerHTML;`, picture);
      // The pointer enters at the left and moves right and down across the picture.
      const hover = async () => {
        await app.run(
          `const svg = document.querySelector(args[0]);
           svg.scrollIntoView({ block: 'center' });
           const box = svg.getBoundingClientRect();
           const at = (x, y, dx) => ({ bubbles: true, clientX: box.left + x * box.width, clientY: box.top + y * box.height, movementX: dx, pointerType: 'mouse' });
           svg.dispatchEvent(new PointerEvent('pointerover', at(0.1, 0.2, 0)));
           for (let step = 1; step <= 8; step += 1) {
             svg.dispatchEvent(new PointerEvent('pointermove', at(0.1 + step * 0.1, 0.2 + step * 0.08, 6)));
             await new Promise((r) => setTimeout(r, 30));
           }
           // Two frames drawn after the last move: a tilt it starts has begun.
           await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`,
          picture,
        );
      };
      /** The picture once two readings 300 ms apart agree. */
      const atRest = (what: string) => {
        let last = '';
        return waitFor(what, async () => {
          const now = await drawing();
          const rested = now === last;
          last = now;
          if (!rested) await new Promise((resolve) => setTimeout(resolve, 300));
          return rested ? now : undefined;
        });
      };
      await boot('/production?tab=inventory', mine);
      await shown('spool-tile');
      const resting = await atRest('the spool picture at rest');
      await hover();
      await waitFor('the tile to tilt', async () => ((await drawing()) !== resting ? true : undefined));
      await shot('production-spool-tilt');
      await app.run(`document.documentElement.classList.add('platform-windows-lite');`);
      await press('[data-testid="tab-fleet"]', /Fleet/);
      await press('[data-testid="tab-inventory"]', /Inventory/);
      await shown('spool-tile');
      // The spin of the hover above may still be ending: the light mode's picture is the one that stays.
      const still = await atRest('the light picture at rest');
      await hover();
      assert.ok((await drawing()) === still, 'the light mode tilts the spool picture under the pointer');
      await app.run(`document.documentElement.classList.remove('platform-windows-lite');`);
    } finally {
      await Promise.all(fakes.map((fake) => fake.stop()));
    }
  });
});
