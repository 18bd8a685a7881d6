// The webcam tab and camera stage in the real window against a fake printer on
// its own loopback address: transport fallback to camera frames, Moonraker
// cameras added, viewed and removed, pictures read back through a canvas, and
// the axes overlay with homing and moving Z before homing.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { startApp, unlockKeyring, waitFor, type App } from '../../harness/harness.ts';
import { localRecord, printerWindow } from '../../harness/printerWindow.ts';

const HOST = '127.0.42.2';

describe('webcam tab', () => {
  let app: App;
  let page: ReturnType<typeof printerWindow>;
  const fake = new FakePrinter({ host: HOST, mode: 'open' });
  const printer = localRecord(HOST, 'Camera Voron');
  const k = () => fake.moonraker.klipper;
  const tabPath = `/printer/${printer.id}/webcam`;

  async function openTab(): Promise<void> {
    await page.boot([printer], tabPath, {}, { keep: true });
    await page.shown('tab-webcam');
    await waitFor('socket', () => (fake.moonraker.socketCount > 0 ? true : undefined), 15_000);
  }

  /** The shown picture's size and mean grey level read through a canvas, or the error reading it. */
  const readPicture = () =>
    app.run<{ width: number; grey: number } | { error: string } | null>(
      `const img = document.querySelector('[data-testid="camera-frame"]');
       if (!img || !img.complete || !img.naturalWidth) return null;
       const canvas = document.createElement('canvas');
       canvas.width = img.naturalWidth; canvas.height = img.naturalHeight;
       const context = canvas.getContext('2d');
       context.drawImage(img, 0, 0);
       try {
         const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
         let sum = 0;
         for (let i = 0; i < data.length; i += 4) sum += data[i];
         return { width: img.naturalWidth, grey: sum / (data.length / 4) };
       } catch (error) {
         return { error: String(error) };
       }`,
    );
  const dialogText = () => app.run<string>(`return document.querySelector('[role=alertdialog]')?.innerText ?? '';`);
  const dialogShows = (pattern: RegExp) => waitFor(`dialog ${pattern}`, async () => (pattern.test(await dialogText()) ? true : undefined));
  // Presses the open dialog's last button (its confirmation), once there is a dialog.
  const confirmDialog = () =>
    waitFor('a dialog to confirm', async () =>
      (await app.run<boolean>(`const last = [...document.querySelectorAll('[role=alertdialog] button')].at(-1); last?.click(); return !!last;`)) ? true : undefined,
    );
  const receivedSince = (from: number) => k().received.slice(from);

  before(async () => {
    await unlockKeyring();
    await fake.start();
    app = await startApp();
    page = printerWindow(app);
    await page.boot([printer], tabPath);
  });
  after(async () => {
    await app?.close();
    await fake.stop();
  });

  test('falls back from WebRTC and MSE to camera frames that the page can read', async () => {
    await openTab();
    await page.shown('camera-frame');
    assert.equal(await page.text('camera-stage-transport'), 'MJPEG');
    assert.equal(await page.text('camera-stage-name'), 'camera1');
    const picture = await waitFor('a readable frame', async () => {
      const read = await readPicture();
      return read && 'width' in read && read.width === 320 ? read : read && 'error' in read ? assert.fail(read.error) : undefined;
    });
    assert.ok(picture.grey >= 55 && picture.grey <= 185, `grey ${picture.grey}`);
    const before = fake.camera.frames;
    await waitFor('frames keep coming', () => (fake.camera.frames >= before + 3 ? true : undefined));
    assert.match(await page.text('camera-list'), /Камера 1\s*go2rtc/);
    // MJPEG is never stored as the preferred transport.
    assert.equal(await app.run<string | null>(`return localStorage.getItem('kelvora:webcam:transport:${HOST}');`), null);
    await page.screenshot('tab-webcam');
    // Full screen and back: the picture takes the whole window, then its place in the tab again.
    const frameWidth = () => app.run<number>(`return document.querySelector('[data-testid="camera-frame"]').getBoundingClientRect().width / window.innerWidth;`);
    await page.click('[data-testid="camera-fullscreen"]');
    await waitFor('full screen', async () => ((await frameWidth()) > 0.9 ? true : undefined));
    await page.screenshot('tab-webcam-fullscreen');
    await page.click('[data-testid="camera-fullscreen"]');
    await waitFor('back in the tab', async () => ((await frameWidth()) < 0.8 ? true : undefined));
  });

  test('adds, views and removes a Moonraker camera', async () => {
    await openTab();
    await page.click('[data-testid="camera-add"]');
    await page.shown('dialog-camera');
    await page.click('[data-testid="camera-dialog-save"]');
    assert.equal(await page.text('camera-dialog-error'), 'Укажите название');
    await page.type('[data-testid="camera-field-name"]', '  Chamber ');
    await page.click('[data-testid="camera-dialog-save"]');
    assert.equal(await page.text('camera-dialog-error'), 'Нужен URL потока или снимка');
    await page.type('[data-testid="camera-field-streamUrl"]', '/webcam/?action=stream');
    await page.type('[data-testid="camera-field-targetFps"]', 'fast');
    await page.screenshot('dialog-camera');
    await page.click('[data-testid="camera-dialog-save"]');
    await waitFor('saved', () => (fake.moonraker.webcams.length === 1 ? true : undefined));
    assert.deepEqual(
      { name: fake.moonraker.webcams[0]!.name, url: fake.moonraker.webcams[0]!.stream_url, fps: fake.moonraker.webcams[0]!.target_fps },
      { name: 'Chamber', url: '/webcam/?action=stream', fps: 0 },
    );
    await page.shown('camera-row-Chamber');
    await waitFor('stream shown', async () =>
      (await app.run<string>(`return document.querySelector('[data-testid="camera-frame"]')?.getAttribute('src') ?? '';`)) === `http://${HOST}/webcam/?action=stream`
        ? true
        : undefined,
    );
    assert.equal(await page.text('camera-stage-transport'), 'MJPEG');
    await waitFor('a stream frame', async () =>
      (await app.run<number>(`const img = document.querySelector('[data-testid="camera-frame"]'); return img?.complete ? img.naturalWidth : 0;`)) === 320 ? true : undefined,
    );

    // Edited into an adaptive camera it plays snapshots, read back through a canvas.
    await page.click('[data-testid="camera-edit-Chamber"]');
    await page.shown('dialog-camera');
    assert.equal(await app.run<boolean>(`return document.querySelector('[data-testid="camera-field-name"]').disabled;`), true);
    await app.run(
      `const select = document.querySelector('[data-testid="camera-field-service"]');
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, 'mjpegstreamer-adaptive');
       select.dispatchEvent(new Event('change', { bubbles: true }));`,
    );
    await page.type('[data-testid="camera-field-snapshotUrl"]', '/webcam/?action=snapshot');
    await page.type('[data-testid="camera-field-targetFps"]', '10');
    await page.click('[data-testid="camera-dialog-save"]');
    await waitFor('edited', () => (fake.moonraker.webcams[0]?.service === 'mjpegstreamer-adaptive' ? true : undefined));
    await waitFor('snapshots', async () => ((await page.text('camera-stage-transport')) === 'SNAPSHOT' ? true : undefined));
    const snapshot = await waitFor('a readable snapshot', async () => {
      const read = await readPicture();
      return read && 'width' in read ? read : read && 'error' in read ? assert.fail(read.error) : undefined;
    });
    assert.equal(snapshot.width, 320);

    // The same name again is refused; editing keeps the name.
    await page.click('[data-testid="camera-add"]');
    await page.type('[data-testid="camera-field-name"]', 'Chamber');
    await page.type('[data-testid="camera-field-snapshotUrl"]', '/webcam/?action=snapshot');
    await page.click('[data-testid="camera-dialog-save"]');
    assert.equal(await page.text('camera-dialog-error'), 'Камера с таким названием уже есть');
    await app.run(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));`);
    await waitFor('dialog closed', async () => ((await app.run<boolean>(`return !document.querySelector('[data-testid="dialog-camera"]');`)) ? true : undefined));

    // The view of a Moonraker camera is saved into its record.
    await page.click('[data-testid="view-rotation-90"]');
    await page.click('[data-testid="view-flip-h"]');
    await waitFor('view saved', () => (fake.moonraker.webcams[0]?.rotation === 90 && fake.moonraker.webcams[0]?.flip_horizontal === true ? true : undefined));
    await waitFor('picture turned', async () =>
      (await app.run<string>(`return document.querySelector('[data-testid="camera-frame"]')?.style.transform ?? '';`)).includes('rotate(90deg)') ? true : undefined,
    );
    await page.screenshot('tab-webcam-moonraker');

    await page.click('[data-testid="camera-delete-Chamber"]');
    await dialogShows(/Удалить камеру «Chamber»\?/);
    await page.screenshot('dialog-camera-delete');
    await confirmDialog();
    await waitFor('deleted', () => (fake.moonraker.webcams.length === 0 ? true : undefined));
    await page.shown('camera-row-default');
    assert.equal(await page.text('camera-stage-name'), 'camera1');
  });

  test('moves Z before homing only after the check and the confirm', async () => {
    await openTab();
    await page.click('[data-testid="axes-open"]');
    await page.shown('axes-overlay');
    await page.shown('axes-unlock-z');
    assert.equal(await app.run<boolean>(`return document.querySelector('[data-testid="axes-z-up"]').disabled;`), true);
    assert.deepEqual(await app.run<string[]>(`return [...document.querySelectorAll('[data-testid^="axes-step-"]')].map((node) => node.textContent);`), ['0.1', '1', '10', '50']);
    await page.screenshot('widget-axes');
    const from = k().received.length;
    await page.click('[data-testid="axes-unlock-z"]');
    await dialogShows(/Принтер примет высоту/);
    await page.screenshot('dialog-unlock-z');
    await confirmDialog();
    await page.shown('axes-z-assumed');
    // The bed moves in Z: the printer is told it stands at the top of its range.
    assert.deepEqual(receivedSince(from), ['SET_KINEMATIC_POSITION Z=250']);
    // Unlocked: steps up to 10 mm, Z at 300 mm/min.
    assert.deepEqual(await app.run<string[]>(`return [...document.querySelectorAll('[data-testid^="axes-step-"]')].map((node) => node.textContent);`), ['0.1', '1', '10']);
    await page.click('[data-testid="axes-step-10"]');
    await page.click('[data-testid="axes-z-up"]');
    await waitFor('jog', () => (receivedSince(from).includes('G1 Z-10 F300') ? true : undefined));
    await page.screenshot('widget-axes-unlocked');
  });

  test('asks before homing an unhomed Z and tells a printer that cannot unlock it', async () => {
    k().set('toolhead', { homed_axes: '' });
    const commands = k().helpCommands;
    k().helpCommands = commands.filter((command) => command !== 'SET_KINEMATIC_POSITION');
    try {
      await openTab();
      await page.click('[data-testid="axes-open"]');
      await waitFor(
        'unsupported',
        async () => ((await page.text('axes-zunlock')).includes('enable_force_move: True') ? true : undefined),
        undefined,
        async () => `the axes read: ${await page.text('axes-overlay')}`,
      );
      const from = k().received.length;
      await page.screenshot('widget-axes-unsupported');
      await page.click('[data-testid="axes-home-all"]');
      await dialogShows(/Ось Z не запаркована/);
      await page.screenshot('dialog-home-crash');
      await waitFor("the dialog's cancel", async () =>
        (await app.run<boolean>(
          `const cancel = [...document.querySelectorAll('[role=alertdialog] button')].find((node) => /Отмена|Cancel/.test(node.textContent)); cancel?.click(); return !!cancel;`,
        ))
          ? true
          : undefined,
      );
      await waitFor('dialog closed', async () => ((await app.run<boolean>(`return !document.querySelector('[role=alertdialog]');`)) ? true : undefined));
      await page.click('[data-testid="axes-home-xy"]');
      await waitFor('XY homed', () => (receivedSince(from).some((line) => /^G28 X Y$/.test(line)) ? true : undefined));
      assert.ok(!receivedSince(from).some((line) => /^G28$|Z/.test(line)), receivedSince(from).join(' | '));
      await page.click('[data-testid="axes-home-z"]');
      await confirmDialog();
      await waitFor('Z homed', () => (receivedSince(from).some((line) => /^G28 Z$/.test(line)) ? true : undefined));
    } finally {
      k().helpCommands = commands;
    }
  });

  test('turns the bed mesh surface and shows the camera beside it', async () => {
    await page.boot([printer], `/printer/${printer.id}/bedmesh`, {}, { keep: true });
    await page.shown('mesh-heatmap');
    await page.click('[data-testid="mesh-view-surface"]');
    await page.shown('surface-canvas');
    const painted = () =>
      app.run<number>(
        `const canvas = document.querySelector('[data-testid="surface-canvas"]');
         const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
         let count = 0;
         for (let i = 3; i < data.length; i += 4) if (data[i] > 0) count += 1;
         return count;`,
      );
    assert.ok((await painted()) > 10_000);
    // Sweep the pointer over the canvas until a vertex is picked.
    const hover = await app.run<string>(
      `const canvas = document.querySelector('[data-testid="surface-canvas"]');
       const box = canvas.getBoundingClientRect();
       for (let y = 0; y < box.height; y += 10)
         for (let x = 0; x < box.width; x += 10) {
           canvas.dispatchEvent(new PointerEvent('pointermove', { clientX: box.left + x, clientY: box.top + y, bubbles: true }));
           await new Promise((r) => requestAnimationFrame(r));
           const tip = document.querySelector('[data-testid="surface-hover"]');
           if (tip) return tip.innerText;
         }
       return '';`,
    );
    assert.match(hover, /^Сетка \[\d+, \d+\]\nX [\d,]+ mm\nY [\d,]+ mm\nZ -?\d+,\d{4}$/);
    await page.shown('mesh-camera');
    await app.run(`document.querySelector('[data-testid="mesh-camera"]').scrollIntoView();`);
    await waitFor('camera beside the mesh', async () =>
      (await app.run<number>(`const img = document.querySelector('[data-testid="mesh-camera"] [data-testid="camera-frame"]'); return img?.complete ? img.naturalWidth : 0;`)) ===
      320
        ? true
        : undefined,
    );
    await app.run(`document.querySelector('[data-testid="tab-bedmesh"]').scrollIntoView();`);
    await page.screenshot('tab-bedmesh-surface');
  });

  test('shows the camera as a dashboard tile', async () => {
    const layout = { version: 1, tiles: [{ widgetId: 'webcam', w: 6, h: 10 }] };
    await app.run(`localStorage.setItem('dashboard-layout:v1:' + args[0], args[1]);`, printer.id, JSON.stringify(layout));
    await page.boot([printer], `/printer/${printer.id}`, {}, { keep: true });
    await page.shown('widget-webcam');
    await page.shown('camera-frame');
    await page.screenshot('widget-webcam');
  });
});
