// The workshop scene's drawing in the real window (WebKitGTK on llvmpipe):
// printers from Moonraker fakes on 127.0.58.x in mixed states, the two looks
// and the empty floor are screenshotted into e2e/artifacts/; the floor field
// the page's shaders were built from is compiled again in the window, read
// back from a float target and compared with the field's TS twin.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { floorAt, layerFlows, noiseTable, STATE_ID, type FloorInputs } from '../../../ui/workshop/scene/field.ts';
import { COMMON_GLSL, FIELD_GLSL } from '../../../ui/workshop/scene/glsl.ts';
import { cardCorner } from '../../../ui/workshop/scene/cardCorner.ts';
import { STATE_TINTS } from '../../../ui/workshop/scene/palette.ts';
import { signedInSuite } from '../../harness/fleetSuite.ts';
import { artifacts, waitFor } from '../../harness/harness.ts';
import { pixelsOutsideCorners, tintedPixels } from '../../harness/pixels.ts';
import { mixedFleet, settled } from '../../harness/workshopPage.ts';

const uuid = (n: number) => `00000000-0000-4000-8000-0000000058${String(n).padStart(2, '0')}`;
const local = (n: number, host: string, name: string, model: string | null = null) => ({
  source: 'local',
  id: `local:${uuid(n)}`,
  name,
  host,
  port: null,
  addedAt: `2026-01-0${n}T10:00:00.000Z`,
  catalogModelKey: model,
});

/** A 30 × 30 × 12 mm box with a round hole, layer by layer, on a 220 mm plate. */
function partGcode(): string {
  const lines = ['; printable_area = 0x0,220x0,220x220,0x220', 'G90', 'M83'];
  for (let layer = 0; layer < 48; layer++) {
    const z = ((layer + 1) * 0.25).toFixed(2);
    lines.push(`;LAYER:${layer}`, ';TYPE:Outer wall', `G0 X95 Y95 Z${z} F6000`);
    for (const [x, y] of [
      [125, 95],
      [125, 125],
      [95, 125],
      [95, 95],
    ])
      lines.push(`G1 X${x} Y${y} E0.5 F1800`);
    for (let a = 0; a <= 24; a++) lines.push(`G1 X${(110 + 6 * Math.cos((a / 24) * 2 * Math.PI)).toFixed(2)} Y${(110 + 6 * Math.sin((a / 24) * 2 * Math.PI)).toFixed(2)} E0.1`);
  }
  return `${lines.join('\n')}\n`;
}

// Recompiles the page's field in a fresh WebGL2 context and reads floorAt back at each point.
const READ_FIELD = `
const [common, field, table, inputs, points] = args;
const canvas = document.createElement('canvas');
const gl = canvas.getContext('webgl2');
if (!gl) throw new Error('no WebGL2');
if (!gl.getExtension('EXT_color_buffer_float')) throw new Error('no float targets');
const compile = (type, source) => {
  const shader = gl.createShader(type);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(shader));
  return shader;
};
const program = gl.createProgram();
gl.attachShader(program, compile(gl.VERTEX_SHADER, '#version 300 es\\nin vec2 p;\\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }'));
gl.attachShader(program, compile(gl.FRAGMENT_SHADER, '#version 300 es\\nprecision highp float;\\nprecision highp int;\\n' + common + field +
  'uniform vec2 uPoints[' + points.length + '];\\nout vec4 result;\\nvoid main() { result = floorAt(uPoints[int(gl_FragCoord.x)]); }'));
gl.linkProgram(program);
if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
gl.useProgram(program);
const texture = gl.createTexture();
gl.activeTexture(gl.TEXTURE0);
gl.bindTexture(gl.TEXTURE_2D, texture);
gl.texImage2D(gl.TEXTURE_2D, 0, gl.R32F, 256, 256, 0, gl.RED, gl.FLOAT, new Float32Array(table));
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
const at = (name) => gl.getUniformLocation(program, name);
gl.uniform1i(at('uField'), 0);
gl.uniform1f(at('uTime'), inputs.time);
gl.uniform4fv(at('uFlows'), inputs.flows);
gl.uniform4fv(at('uPads'), inputs.pads.flatMap((p) => [p.x, p.z, p.state, p.hover]));
gl.uniform1i(at('uPadCount'), inputs.pads.length);
gl.uniform3f(at('uBump'), inputs.bump.x, inputs.bump.z, inputs.bump.amplitude);
gl.uniform4fv(at('uRipples'), inputs.ripples.flatMap((r) => [r.x, r.z, r.start, r.strength]));
gl.uniform2fv(at('uPoints'), points.flat());
const target = gl.createTexture();
gl.bindTexture(gl.TEXTURE_2D, target);
gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA32F, points.length, 1);
gl.bindFramebuffer(gl.FRAMEBUFFER, gl.createFramebuffer());
gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, target, 0);
gl.activeTexture(gl.TEXTURE0);
gl.bindTexture(gl.TEXTURE_2D, texture);
gl.viewport(0, 0, points.length, 1);
gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
const p = gl.getAttribLocation(program, 'p');
gl.enableVertexAttribArray(p);
gl.vertexAttribPointer(p, 2, gl.FLOAT, false, 0, 0);
gl.drawArrays(gl.TRIANGLES, 0, 3);
const out = new Float32Array(points.length * 4);
gl.readPixels(0, 0, points.length, 1, gl.RGBA, gl.FLOAT, out);
gl.getExtension('WEBGL_lose_context')?.loseContext();
return [...out];
`;

describe('workshop rendering', () => {
  const { printing, fakes } = mixedFleet('127.0.58');
  const { session } = signedInSuite('render', fakes, () => {
    const k = printing.moonraker.klipper;
    k.putFile('gcodes', 'bracket.gcode', partGcode());
  });

  test('printers in both looks, and the page floor field matches its TS twin', async () => {
    const stored = [
      local(1, '127.0.58.2', 'Voron Printing'),
      local(2, '127.0.58.3', 'Cabinet Idle', 'rk730'),
      local(3, '127.0.58.4', 'X-Max Paused', 'x-max3'),
      local(4, '127.0.58.5', 'Broken MCU'),
      local(5, '127.0.58.6', 'Silent'),
    ];
    await session({ 'kelvora:local-printers': JSON.stringify(stored) }, async (page) => {
      await page.testId('workshop-home', 30_000);
      const tagState = (n: number) =>
        page.run<string | null>('return document.querySelector(`[data-testid="workshop-tag-${args[0]}"]`)?.dataset.state ?? null;', `local:${uuid(n)}`);
      const liveStates = () =>
        waitFor(
          'live states on the tags',
          async () => ((await Promise.all([1, 2, 3, 4, 5].map(tagState))).join(' ') === 'printing idle paused error muted' ? true : undefined),
          40_000,
        );
      await liveStates();

      // Every shader source the page compiles from now on is kept; the scene is mounted again to build its own.
      await page.run(`
        window.__shaders = [];
        const original = WebGL2RenderingContext.prototype.shaderSource;
        WebGL2RenderingContext.prototype.shaderSource = function (shader, source) { window.__shaders.push(source); return original.call(this, shader, source); };
        location.hash = '#/settings';
        return null;`);
      await waitFor('the dashboard left', async () => ((await page.run('return document.querySelector("[data-testid=dashboard]");')) === null ? true : undefined));
      await page.run('location.hash = "#/dashboard"; return null;');
      await page.testId('workshop-home', 30_000);
      const names = await waitFor(
        'the scene shaders',
        async () => {
          const found = await page.run<string[]>('return (window.__shaders ?? []).map((s) => /#define SHADER_NAME (\\S+)/.exec(s)?.[1]).filter(Boolean);');
          return found.includes('workshop-floor') && found.includes('workshop-part') ? found : undefined;
        },
        40_000,
      );
      for (const name of ['workshop-floor', 'workshop-marks', 'workshop-body', 'workshop-edge', 'workshop-glass', 'workshop-glow', 'workshop-hot', 'workshop-part'])
        assert.ok(names.includes(name), `${name} among ${names.join(', ')}`);
      const floorSource = await page.run<string>('return window.__shaders.find((s) => s.includes("#define SHADER_NAME workshop-floor") && s.includes("gl_VertexID"));');
      assert.ok(floorSource.includes(FIELD_GLSL) && floorSource.includes(COMMON_GLSL), 'the floor is drawn from the field GLSL');

      const pads = [
        { x: 0, z: 0, state: STATE_ID.printing, hover: 0 },
        { x: 3.2, z: 0.4, state: STATE_ID.error, hover: 0 },
        { x: -3.2, z: 0.4, state: STATE_ID.awaiting, hover: 0.5 },
        { x: 6.4, z: 2, state: STATE_ID.idle, hover: 1 },
      ];
      const points: [number, number][] = [];
      for (let i = 0; i < 64; i++) points.push([-7 + (i % 16) * 0.93, -4 + Math.floor(i / 16) * 2.3]);
      for (const time of [3.7, 41_234.5]) {
        const inputs: FloorInputs = { time, pads, bump: { x: 1.5, z: 2, amplitude: 0.8 }, ripples: [{ x: 1, z: -2, start: time - 1.2, strength: 1 }] };
        const read = await page.run<number[]>(READ_FIELD, COMMON_GLSL, FIELD_GLSL, [...noiseTable()], { ...inputs, flows: layerFlows(time) }, points);
        points.forEach(([x, z], i) => {
          const want = floorAt(x, z, inputs);
          const [height, glow, state, strength] = read.slice(i * 4, i * 4 + 4);
          const where = `at (${x}, ${z}), t ${time}`;
          assert.ok(Math.abs(height! - want.height) < 3e-4, `height ${height} ≠ ${want.height} ${where}`);
          assert.ok(Math.abs(glow! - want.glow) < 1e-3, `glow ${glow} ≠ ${want.glow} ${where}`);
          assert.equal(state, want.tintState, `tint ${where}`);
          assert.ok(Math.abs(strength! - want.tintStrength) < 1e-3, `strength ${where}`);
        });
      }

      // The scene mounted anew reads the printers' states anew.
      await liveStates();
      await settled(page);
      await page.screenshot('workshop-render-overview');
      // Under each tag the printer glows in its state's tint (grey when muted).
      const picture = PNG.sync.read(readFileSync(join(artifacts, 'workshop-render-overview.png')));
      for (const [n, state] of [
        [1, 'printing'],
        [2, 'idle'],
        [3, 'paused'],
        [4, 'error'],
        [5, 'muted'],
      ] as const) {
        const tag = await page.run<{ x: number; bottom: number }>(
          'const r = document.querySelector(`[data-testid="workshop-tag-${args[0]}"]`).getBoundingClientRect(); return { x: r.left + r.width / 2, bottom: r.bottom };',
          `local:${uuid(n)}`,
        );
        assert.ok(tintedPixels(picture, tag.x, tag.bottom, STATE_TINTS[STATE_ID[state]]!) >= 40, `${state} printer tinted under its tag`);
      }
      // The card clips to its rectangle: the floor stops at its rounded corners all the same.
      const card = await page.run<{ left: number; top: number; right: number; bottom: number }>(
        'return document.querySelector("[data-testid=workshop-canvas]").getBoundingClientRect().toJSON();',
      );
      assert.equal(pixelsOutsideCorners(picture, card, cardCorner(false)), 0, "floor points drawn outside the card's rounded corners");
      // Close to the printing printer: its part, gantry and head in both looks (the flight draws the cross-fade).
      await page.click(`[data-testid="workshop-tag-local:${uuid(1)}"]`);
      await settled(page);
      await page.screenshot('workshop-render-contour');
      await page.press('Модели', '[data-testid=look-switch] button');
      await page.click(`[data-testid="workshop-tag-local:${uuid(2)}"]`);
      await settled(page);
      await page.screenshot('workshop-render-cabinet');
      await page.click(`[data-testid="workshop-tag-local:${uuid(1)}"]`);
      await settled(page);
      await page.screenshot('workshop-render-model-look');
    });
  });

  test('the floor alone without printers', async () => {
    await session({ 'kelvora:local-printers': '[]' }, async (page) => {
      await page.testId('workshop-home', 30_000);
      await new Promise((resolve) => setTimeout(resolve, 1500));
      await page.screenshot('workshop-empty');
    });
  });
});
