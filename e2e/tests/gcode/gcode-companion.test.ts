// The interface's toolpath loader against the fake printer's companion
// service on loopback: 202 answers while the preview is prepared, then a
// gzipped `.pcode`; the facts come from ranged reads through the companion.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { encodePcode } from '../../../testing/peers/moonraker/pcode.ts';
import { FakePrinter, PORTS } from '../../../testing/peers/moonraker/printer.ts';
import { clearModelCache, loadGcodeModel, type LoadPhase } from '../../../ui/services/gcode/toolpath/loader.ts';
import type { PrinterFileClient } from '../../../ui/services/gcode/toolpath/remote.ts';

const HOST = '127.0.36.4';
const TOKEN = 'paired-token';
const printer = new FakePrinter({ host: HOST, mode: 'open', companionTokens: [TOKEN] });
const client: PrinterFileClient = {
  url: `http://${HOST}:${PORTS.companion}`,
  fetch: (path, init = {}) =>
    fetch(`http://${HOST}:${PORTS.companion}${path}`, { ...init, headers: { ...(init.headers as Record<string, string>), Authorization: `Bearer ${TOKEN}` } }),
};

before(() => printer.start());
after(() => printer.stop());

describe('companion preview', () => {
  test('loads the preview once it is ready, with the facts from ranged reads', async () => {
    clearModelCache();
    printer.moonraker.klipper.putFile('gcodes', 'parts/a b.gcode', '; layer_height = 0.2\nG1 X1 E1\n');
    printer.previews.set('parts/a b.gcode', {
      pcode: encodePcode({
        layers: [
          {
            id: 0,
            zUm: 200,
            ops: [
              { travel: [0, 0] },
              {
                extrude: [
                  [1000, 0],
                  [0, 1000],
                ],
              },
            ],
          },
        ],
      }),
      readyAt: Date.now() + 1000,
    });
    const phases: LoadPhase[] = [];
    const result = await loadGcodeModel(client, 'parts/a b.gcode', { size: 40, daemonPreview: true, withFacts: true, onPhase: (p) => phases.push(p) });
    assert.deepEqual(phases, ['preview']);
    assert.equal(result.kind, 'ok');
    assert.equal(result.kind === 'ok' && result.facts?.layerHeight, 0.2);
    assert.deepEqual(result.kind === 'ok' && result.data.lines.map((p) => [p.x, p.y, p.isTravel]), [
      [0, 0, true],
      [10, 0, false],
      [10, 10, false],
    ]);
  });

  test('downloads the G-code when the companion has no preview', async () => {
    clearModelCache();
    printer.moonraker.klipper.putFile('gcodes', 'b.gcode', ';LAYER:0\nG1 X1 Y1 Z0.2 E1\n');
    const phases: LoadPhase[] = [];
    const result = await loadGcodeModel(client, 'b.gcode', { size: 30, daemonPreview: true, onPhase: (p) => phases.push(p) });
    assert.deepEqual(phases, ['preview', 'download', 'parse']);
    assert.equal(result.kind === 'ok' && result.data.lines.length, 1);
  });
});
