// The print status widget's live toolpath preview against a fake printer on
// its own loopback address: a file of twelve rings printing, the toolhead
// moving up through them, seen from above and full screen.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { FakePrinter } from '../../../testing/peers/moonraker/printer.ts';
import { waitFor, type App } from '../../harness/harness.ts';
import { localRecord, openDashboard, openPrinterWindow, type printerWindow } from '../../harness/printerWindow.ts';

const LAYERS = 12;
const RING_SEGMENTS = 180;

/** Twelve layers 0.3 mm apart: a travel hop to the start, then a ring and a cross, printing. */
function rings(): string {
  const lines = ['; generated for the preview test', 'G28', 'G90', 'M83'];
  for (let layer = 0; layer < LAYERS; layer += 1) {
    const z = (0.3 * (layer + 1)).toFixed(2);
    lines.push(`;LAYER:${layer}`, `G0 Z${(Number(z) + 0.4).toFixed(2)}`, 'G0 X140 Y110', `G0 Z${z}`);
    for (let i = 1; i <= RING_SEGMENTS; i += 1) {
      const angle = (i / RING_SEGMENTS) * Math.PI * 2;
      lines.push(`G1 X${(110 + 30 * Math.cos(angle)).toFixed(3)} Y${(110 + 30 * Math.sin(angle)).toFixed(3)} E0.05`);
    }
    lines.push('G0 X90 Y110', 'G1 X130 Y110 E0.4', 'G0 X110 Y90', 'G1 X110 Y130 E0.4');
  }
  lines.push('; bed_shape = 0x0,220x0,220x220,0x220');
  return `${lines.join('\n')}\n`;
}

describe('print preview', () => {
  let app: App;
  let page: ReturnType<typeof printerWindow>;
  const fake = new FakePrinter({ host: '127.0.51.2', mode: 'open' });
  const printer = localRecord('127.0.51.2', 'Preview Voron');
  const k = () => fake.moonraker.klipper;
  const file = rings();
  let close: () => Promise<void> = async () => {};

  before(async () => {
    ({ app, page, close } = await openPrinterWindow(fake, printer, () => k().putFile('gcodes', 'rings.gcode', file)));
  });
  after(() => close());

  test('follows the nozzle through the layers from above and full screen', async () => {
    k().startPrint('rings.gcode');
    // Half way through the file, the nozzle on the seventh layer (z 2.1 mm).
    k().tick(600, Math.floor(file.length * 0.55));
    k().set('toolhead', { position: [128, 118, 2.1, 0] });
    await openDashboard(app, page, fake, printer, ['print-status']);
    await page.shown('print-preview');
    await waitFor('toolpath loaded', async () => (/Слой 7 из 12/.test(await page.text('print-activity')) ? true : undefined), 20_000);

    // The view from above, zoomed in with its button.
    if (await app.run<boolean>(`return !!document.querySelector('[data-testid="print-preview-3d"]');`)) await page.click('[data-testid="preview-mode"]');
    await page.shown('print-preview-top');
    await page.click('[data-testid="preview-zoom-in"]');
    await page.screenshot('widget-print-preview-top');
    const drawn = await app.run<number>(
      `const canvas = document.querySelector('[data-testid="print-preview-top"] canvas');
       const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
       let lit = 0;
       for (let i = 0; i < pixels.length; i += 4) if (pixels[i] + pixels[i + 1] + pixels[i + 2] > 200) lit += 1;
       return lit;`,
    );
    assert.ok(drawn > 50, `the nozzle and the trail are drawn (${drawn} bright pixels)`);

    // Parked 10 mm above the last layer: the nozzle is off the model.
    k().set('toolhead', { position: [200, 200, 13.6, 0] });
    await waitFor('moving', async () => ((await page.text('print-activity')) === 'Перемещение' ? true : undefined));

    await page.click('[data-testid="preview-expand"]');
    await page.shown('print-preview-fullscreen');
    await waitFor('fullscreen activity', async () => ((await page.text('print-preview-activity')) === 'Перемещение' ? true : undefined));
    assert.match(await page.text('print-preview-fullscreen'), /rings\.gcode[\s\S]*Esc — выход/);
    k().set('toolhead', { position: [128, 118, 2.1, 0] });
    await page.shown('print-preview-top');
    await page.screenshot('widget-print-preview-fullscreen');
    await app.run(`document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));`);
    await waitFor('left full screen', async () => ((await app.run<boolean>(`return !document.querySelector('[data-testid="print-preview-fullscreen"]');`)) ? true : undefined));
    await page.shown('preview-expand');
    k().cancel();
  });
});
