// Filament work in the real window, signed in, against fake Reelmark printers
// on 127.0.59.x and the hub fake: the nozzle tracker on a calibrated camera
// whose frames show the nozzle where the head is, and a warehouse spool loaded
// into a slot and returned to stock, each seen by the hub.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import type { ImagePoint } from '../../../testing/peers/moonraker/cameras.ts';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { Reelmark } from '../../../testing/peers/moonraker/reelmark.ts';
import { startApp, waitFor, type App } from '../../harness/harness.ts';
import { localRecord, printerWindow } from '../../harness/printerWindow.ts';
import { reelmarkWindow } from '../../harness/reelmarkWindow.ts';
import type { SignInFakes } from '../../harness/peers.ts';
import { signInAndOpen, startSignInPeers } from '../../harness/screen.ts';

const CAMERA_HOST = '127.0.59.2';
const STORE_HOST = '127.0.59.3';
const DEVICE_ID = 301;

/** The fake camera: 3 px per mm across, 1.8 px per mm up the picture. */
const toImage = (x: number, y: number): ImagePoint => ({ x: 160 + 3 * x, y: 660 - 1.8 * y });
const sample = (x: number, y: number) => ({ machine: { x, y }, image: toImage(x, y) });
const calibration = {
  host: CAMERA_HOST,
  cameraId: 'default',
  image: { width: 1280, height: 720 },
  tools: {
    0: {
      samples: [60, 120, 180, 240, 300].flatMap((y) => [80, 140, 200, 260, 320].map((x) => sample(x, y))),
      validation: [sample(110, 90), sample(170, 150), sample(230, 210), sample(290, 270)],
    },
  },
};

describe('filament work in the window', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'kelvora-filament-window-'));
  const cameraPrinter = new FakePrinter({ host: CAMERA_HOST, mode: 'open', tickMs: 500 });
  const cameraKlipper = cameraPrinter.moonraker.klipper;
  const cameraReelmark = new Reelmark(cameraKlipper);
  const storePrinter = new FakePrinter({ host: STORE_HOST, mode: 'open', tickMs: 500 });
  const storeKlipper = storePrinter.moonraker.klipper;
  const storeReelmark = new Reelmark(storeKlipper);
  const printers = [localRecord(CAMERA_HOST, 'Camera Bench'), localRecord(STORE_HOST, 'Store Bench', { port: 7125, hubDeviceId: DEVICE_ID, channel: 'lan', hubAccountSub: 'ann' })];
  // The picture's nozzle is where the head is, moved by `cameraShift` image pixels.
  let cameraShift = { x: 0, y: 0 };
  let peers: SignInFakes;
  let app: App;
  let page: ReturnType<typeof printerWindow>;
  let rm: ReturnType<typeof reelmarkWindow>;

  before(async () => {
    peers = await startSignInPeers(scratch);
    peers.idp.users.get('ann')!.groups = ['company:7'];
    cameraPrinter.camera.nozzle = () => {
      const [x, y] = cameraKlipper.objects.motion_report!.live_position as number[];
      const tip = toImage(x!, y!);
      return { x: tip.x + cameraShift.x, y: tip.y + cameraShift.y };
    };
    await Promise.all([cameraPrinter.start(), storePrinter.start()]);
    app = await startApp({ env: peers.env });
    await signInAndOpen(app, '/');
    page = printerWindow(app);
    rm = reelmarkWindow(app, page);
  });
  after(async () => {
    await app?.close();
    await Promise.all([cameraPrinter.stop(), storePrinter.stop()]);
    await peers?.close();
    rmSync(scratch, { recursive: true, force: true });
  });

  /** The marker's kind and its distance in stage pixels from where image point `at` is shown with the view turned by `turn`. */
  const markerFrom = (at: ImagePoint, turn = 0) =>
    app.run<{ kind: string; dx: number; dy: number; scale: number } | null>(
      `const marker = document.querySelector('[data-testid="nozzle-marker"]');
       if (!marker) return null;
       const box = marker.parentElement.getBoundingClientRect();
       const sideways = args[1] === 90;
       const scale = Math.min(box.width / (sideways ? 720 : 1280), box.height / (sideways ? 1280 : 720));
       let [x, y] = [args[0].x - 640, args[0].y - 360];
       if (sideways) [x, y] = [-y, x];
       return { kind: marker.dataset.kind, dx: parseFloat(marker.style.left) - (box.width / 2 + x * scale), dy: parseFloat(marker.style.top) - (box.height / 2 + y * scale), scale };`,
      at,
      turn,
    );
  /** Waits until the marker is of `kind` within `within` image pixels of `at`. */
  const markerAt = (kind: string, at: ImagePoint, within = 6, turn = 0) =>
    waitFor(
      `${kind} marker at ${at.x},${at.y}`,
      async () => {
        const marker = await markerFrom(at, turn);
        return marker && marker.kind === kind && Math.hypot(marker.dx, marker.dy) <= within * marker.scale ? marker : undefined;
      },
      20_000,
      async () => `last ${JSON.stringify(await markerFrom(at, turn))}, status "${await page.text('nozzle-status').catch(() => '?')}"`,
    );

  test('follows the nozzle in the video of a calibrated camera and checks the flow once it is locked on', async () => {
    cameraKlipper.set('toolhead', { homed_axes: 'xyz' });
    cameraReelmark.placeHead(200, 180);
    await page.boot(printers, `/printer/${printers[0]!.id}/webcam`, {}, { keep: true });
    await page.shown('camera-frame');
    await app.run(`window.__KELVORA_TEST_CALIBRATIONS__ = args[0];`, [calibration]);
    const callsBefore = cameraPrinter.moonraker.calls.length;
    await page.click('[data-testid="nozzle-0"]');

    // Still and homed: the tracker locks on where the printer says the nozzle is.
    const still = toImage(200, 180);
    await markerAt('tracked', still);
    assert.ok(cameraPrinter.moonraker.calls.slice(callsBefore).some((call) => JSON.stringify(call).includes('motion_report')));
    // A video frame that arrives late can drop the lock for a tick; the status follows it.
    await waitFor('cold nozzle status', async () => ((await page.text('nozzle-status')) === 'Heat the nozzle to check flow' ? true : undefined));
    await page.screenshot('tab-webcam-nozzle-tracker');

    // The picture's nozzle moves by one block while the head stays: the marker follows the video.
    cameraShift = { x: 8, y: 0 };
    await markerAt('tracked', { x: still.x + 8, y: still.y }, 3);
    cameraShift = { x: 0, y: 0 };
    await markerAt('tracked', still, 3);

    // The head moves: projected while it settles, then tracked again at its new place.
    cameraReelmark.placeHead(260, 240);
    const moved = toImage(260, 240);
    await markerAt('projected', moved);
    await markerAt('tracked', moved);

    // Turned by 90°, the picture and the marker turn together.
    await page.clickText('button', '90°');
    await markerAt('tracked', moved, 6, 90);

    // Hot and locked on: the flow check feeds 5 mm inside a saved G-code state.
    cameraKlipper.set('extruder', { target: 215, temperature: 215 });
    await page.type('[data-testid="nozzle-temp"]', '215');
    await page.click('[data-testid="nozzle-heat"]');
    await waitFor('ready to feed', async () => ((await page.text('nozzle-status')) === 'Ready to feed' ? true : undefined), 20_000);
    await page.screenshot('tab-webcam-nozzle-ready');
    // A moving head holds the feed back until it has been still for a second.
    const feedEnabled = () => app.run<boolean>(`return !document.querySelector('[data-testid="nozzle-feed"]').disabled;`);
    cameraReelmark.placeHead(260, 240, 40);
    await waitFor('wait for the head', async () => ((await page.text('nozzle-status')) === 'Wait for the toolhead to stop.' ? true : undefined));
    assert.equal(await feedEnabled(), false);
    cameraReelmark.placeHead(260, 240);
    await waitFor('ready again', async () => ((await page.text('nozzle-status')) === 'Ready to feed' ? true : undefined), 20_000);
    assert.equal(await feedEnabled(), true);
    // The check ends with a note: done, or cancelled because the track was lost (frames
    // that come late under load freeze the video for the tracker). A cancelled check
    // sends no feed line and restores any state it saved; the next press feeds.
    const sentSince = (from: number) => cameraKlipper.received.slice(from).filter((line) => line !== 'SET_HEATER_TEMPERATURE HEATER=extruder TARGET=215');
    const save = 'SAVE_GCODE_STATE NAME=hub_camera_probe';
    const restore = 'RESTORE_GCODE_STATE NAME=hub_camera_probe';
    const feedOnce = async () => {
      await waitFor('ready to feed', async () => ((await page.text('nozzle-status')) === 'Ready to feed' && (await feedEnabled()) ? true : undefined), 20_000);
      const start = cameraKlipper.received.length;
      await page.click('[data-testid="nozzle-feed"]');
      const note = await waitFor(
        'the flow check to end',
        async () =>
          (await app.run<string | null>(
            `const note = document.querySelector('[data-testid="nozzle-note"]');
             const feeding = document.querySelector('[data-testid="nozzle-feed"]').innerText.trim() === 'Feeding filament…';
             return note && !feeding ? note.innerText : null;`,
          )) ?? undefined,
      );
      return { note, sent: sentSince(start) };
    };
    const fed = await waitFor(
      'a flow check that feeds',
      async () => {
        const { note, sent } = await feedOnce();
        if (/^Done/.test(note)) return sent;
        assert.equal(note, 'Feed cancelled: printer state changed or nozzle tracking was lost.');
        assert.ok(sent.length === 0 || (sent.length === 2 && sent[0] === save && sent[1] === restore), `a cancelled check sent ${sent.join(' | ')}`);
        return undefined;
      },
      90_000,
    );
    assert.deepEqual(fed, [save, 'M83', 'M220 S100', 'M221 S100', 'G1 E5 F60', 'M400', restore]);
  });

  test('loads a warehouse spool into slot A and returns it to stock, each told to the hub', async () => {
    const spool = peers.hub.filament.addSpool({ material: 'PETG', material_family: 'PETG', color_name: 'Blue', color_hex: '#2563eb', remaining_g: 820 });
    const hubCalls = (from: number, method: string, path: string) => peers.hub.log.slice(from).filter((entry) => entry.method === method && entry.path === path);
    const holdAt = (temperature: number) => storeKlipper.set('extruder', { temperature });
    await rm.openReelmark(printers, `/printer/${printers[1]!.id}/reelmark`, { keep: true });
    const logStart = peers.hub.log.length;
    const start = storeKlipper.received.length;

    await rm.slotAction('A', 'load');
    await page.shown('spool-query');
    await page.type('[data-testid="spool-query"]', String(spool.number));
    assert.match(await page.shown('spool-found'), /Acme · Basic · PETG[\s\S]*820 g/);
    assert.equal(await app.run<string>(`return document.querySelector('[data-testid="load-temp"]').value;`), '230');
    await page.screenshot('load-picker-warehouse');
    await page.click('[data-testid="run-start"]');
    const bound = await waitFor('bind', () => hubCalls(logStart, 'POST', `/api/v1/filament/spools/${spool.code}/bind`)[0]);
    assert.deepEqual(bound.json, { device_id: DEVICE_ID, system: 'reelmark', slot_id: '1' });
    assert.deepEqual(spool.binding, { device_id: DEVICE_ID, system: 'reelmark', slot_id: '1' });
    storeReelmark.filamentAtInlet(1);
    await rm.atStage('heating');
    holdAt(230);
    await rm.atStage('purging', 30_000);
    await page.click('[data-testid="run-flowing-done"]');
    await rm.atStage('done');
    assert.equal(await app.run<boolean>(`return !!document.querySelector('[data-testid="bind-note"]');`), false);
    await page.screenshot('load-warehouse-done');
    // The printer keeps the spool's facts and its warehouse identity.
    assert.deepEqual(
      [
        storeKlipper.variables.spool_1_code,
        storeKlipper.variables.spool_1_material,
        storeKlipper.variables.spool_1_total_g,
        storeKlipper.variables.spool_1_remaining_g,
        storeKlipper.variables.spool_1_number,
      ],
      [spool.code, 'PETG', 1000, 820, spool.number],
    );
    await page.click('[data-testid="run-close"]');

    // Unloading the bound spool offers its return to stock with the filament left.
    const listed = peers.hub.log.length;
    await rm.slotAction('A', 'unload');
    await page.shown('run-start');
    // The dialog reads the inventory to know the slot's spool.
    await waitFor('inventory read', () => (hubCalls(listed, 'GET', '/api/v1/filament/spools').length ? true : undefined));
    await page.click('[data-testid="run-start"]');
    holdAt(230);
    await rm.atStage('done', 30_000);
    assert.match(await page.shown('return-form'), new RegExp(spool.code));
    await page.type('[data-testid="return-weight"]', '640');
    await page.screenshot('unload-return-form');
    await page.click('[data-testid="return-save"]');
    await page.shown('return-note');
    assert.deepEqual(
      hubCalls(logStart, 'POST', `/api/v1/filament/spools/${spool.code}/unbind`).map((entry) => entry.json),
      [{ grams_left: 640 }],
    );
    assert.deepEqual([spool.state, spool.binding, spool.remaining_g], ['in_stock', null, 640]);
    assert.equal(await app.run<boolean>(`return document.querySelector('[data-testid="return-save"]').disabled;`), true);
    await page.screenshot('unload-return');
    assert.deepEqual(
      storeKlipper.received.slice(start).filter((line) => /SPOOL_1/.test(line)),
      ['PLACE_SPOOL_1', 'CHOOSE_SPOOL_1', 'EJECT_SPOOL_1'],
    );
  });
});
