// The viewer's 3D scene in the real web view under the software GL (a keyring
// of its own): a generated print of about one million extrusion segments, the
// view turned by a pointer drag on every frame, against plain
// `THREE.LineSegments` of the same segments turned in a canvas of the same size
// in the same window. The two take turns in blocks of frames, only the one
// measured shown. Prints the median and p95 time between drawn frames of each.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pageScript } from './gcodeBenchText.ts';
import { ownSecretService, startApp, type ScriptArg } from '../harness/harness.ts';

const LAYERS = 500;
const SEGMENTS_PER_LAYER = 2000;
const WIDTH = 1280;
const HEIGHT = 720;
const BLOCKS = 4;
const FRAMES_PER_BLOCK = 3;

const bundle = await pageScript(
  [
    "export { SceneEngine } from './gcode/scene/engine';",
    "export { buildSegmentBuffer, visibilityOf, writeColours } from './gcode/scene/segments';",
    "export { DEFAULT_VIEW_DIR, frameTarget, navigationLimits } from './gcode/scene/framing';",
    "export { buildColorField } from './gcode/colour/modes';",
    "export { parseGcode } from './services/gcode/toolpath/parse';",
    "export { toToolpathModel } from './services/gcode/toolpath/model';",
    "export { BufferGeometry, Float32BufferAttribute, LineBasicMaterial, LineSegments, PerspectiveCamera, Scene, WebGLRenderer } from 'three';",
  ].join('\n'),
  'kelvoraScene',
  join(import.meta.dirname, '../../ui'),
);

type Pacing = { median: number; p95: number; frames: number };

// Each step is one page script: a frame of a million segments under the software
// GL takes seconds, and one script may not outlast the driver's request timeout.
const scratch = mkdtempSync(join(tmpdir(), 'kelvora-bench-scene-'));
const secrets = await ownSecretService(scratch);
const app = await startApp({ env: { DBUS_SESSION_BUS_ADDRESS: secrets.address } });
const step = <T>(body: string, ...args: ScriptArg[]) => app.run<T>(`const S = window.kelvoraScene; const bench = window.kelvoraBench; ${body}`, ...args);
try {
  await app.client.setTimeouts(undefined, undefined, 110_000);
  const built = await app.run<{ segments: number; buildMs: number }>(
    bundle +
      `
    window.kelvoraScene = kelvoraScene;
    const S = kelvoraScene;
    const [layers, perLayer] = args;
    // Square spirals 0.2 mm apart in Z, each layer one continuous extrusion.
    const lines = ['G21', 'G90', 'M83'];
    for (let layer = 0; layer < layers; layer++) {
      lines.push(';LAYER_CHANGE', 'G1 Z' + (0.2 * (layer + 1)).toFixed(2) + ' F600');
      for (let i = 0; i < perLayer; i++) {
        const angle = (i / perLayer) * Math.PI * 2 * 8;
        const radius = 20 + 60 * (i / perLayer);
        lines.push('G1 X' + (110 + radius * Math.cos(angle)).toFixed(3) + ' Y' + (110 + radius * Math.sin(angle)).toFixed(3) + ' E0.02');
      }
    }
    const text = lines.join('\\n');
    const start = performance.now();
    const model = S.toToolpathModel(S.parseGcode(text));
    const buffer = S.buildSegmentBuffer(model);
    S.writeColours(buffer, S.buildColorField(model, 'layer'));
    const buildMs = performance.now() - start;
    window.kelvoraBench = { model, buffer };
    return { segments: buffer.count, buildMs };
  `,
    LAYERS,
    SEGMENTS_PER_LAYER,
  );
  // The scene's canvas and engine, then the reference's, each a step of its own.
  await step(
    `const { model, buffer } = bench;
    const [width, height] = args;
    const canvas = document.createElement('canvas');
    canvas.style.cssText = 'position:fixed;left:0;top:0;width:' + width + 'px;height:' + height + 'px;z-index:99999';
    canvas.width = width;
    canvas.height = height;
    document.body.appendChild(canvas);
    const engine = new S.SceneEngine(canvas);
    engine.autoRotate = false;
    engine.setViewport(width, height, { left: 0, right: 0 });
    engine.setModel(buffer, model);
    engine.setVisibility(S.visibilityOf({}), false);
    engine.setBed({ size: { x: 220, y: 220 }, origin: { x: 0, y: 0 }, volumeHeight: buffer.modelHeight, mesh: null });
    engine.setLimits(S.navigationLimits(160, 220, buffer.modelHeight));
    const framing = S.frameTarget({ size: { x: 220, y: 220 }, origin: { x: 0, y: 0 } }, buffer.modelHeight, null);
    engine.frame({ target: framing.target, extents: framing.extents, direction: S.DEFAULT_VIEW_DIR, viewKey: 'bench' });
    const pointer = (type, x) => canvas.dispatchEvent(new PointerEvent(type, { pointerId: 7, button: 0, clientX: x, clientY: height / 2, bubbles: true }));
    Object.assign(bench, { canvas, engine, pointer, x: 100, times: [], gaps: { scene: [], lines: [] },
      nextFrame: () => new Promise((resolve) => requestAnimationFrame(resolve)) });
    return null;`,
    WIDTH,
    HEIGHT,
  );
  await step(
    `const { buffer } = bench;
    const [width, height] = args;
    // The same segments as plain lines in a canvas of the same size, hidden until its turn.
    const renderer = new S.WebGLRenderer({ antialias: true });
    renderer.setSize(width, height, false);
    renderer.domElement.style.cssText = bench.canvas.style.cssText + ';display:none';
    document.body.appendChild(renderer.domElement);
    const positions = new Float32Array(buffer.count * 6);
    for (let i = 0; i < buffer.count; i++) {
      positions.set(buffer.start.subarray(i * 3, i * 3 + 3), i * 6);
      positions.set(buffer.end.subarray(i * 3, i * 3 + 3), i * 6 + 3);
    }
    const geometry = new S.BufferGeometry();
    geometry.setAttribute('position', new S.Float32BufferAttribute(positions, 3));
    const lineScene = new S.Scene();
    const segments = new S.LineSegments(geometry, new S.LineBasicMaterial({ color: 0x8edff8 }));
    segments.rotation.x = -Math.PI / 2;
    segments.position.set(-110, 0, 110);
    lineScene.add(segments);
    const camera = new S.PerspectiveCamera(35, width / height, 1, 4000);
    Object.assign(bench, { renderer, geometry, lineScene, camera, angle: 0 });
    for (let i = 0; i < 3; i++) await bench.nextFrame();
    bench.pointer('pointerdown', 100);
    return null;`,
    WIDTH,
    HEIGHT,
  );
  // One block: the named canvas alone shown, a few frames to settle, then
  // frames drawn by `draw` until the block has its gaps between frames.
  const block = async (which: 'scene' | 'lines', draw: string) => {
    await step(
      `const [which] = args;
      bench.canvas.style.display = which === 'scene' ? '' : 'none';
      bench.renderer.domElement.style.display = which === 'lines' ? '' : 'none';
      for (let i = 0; i < 3; i++) await bench.nextFrame();
      bench.times = [];
      return null;`,
      which,
    );
    while ((await step<number>('return bench.times.length;')) < FRAMES_PER_BLOCK + 1) {
      await step(`for (let i = 0; i < 3; i++) { ${draw} bench.times.push(await bench.nextFrame()); } return null;`);
    }
    await step(`bench.gaps[args[0]].push(...bench.times.slice(1).map((t, i) => t - bench.times[i])); return null;`, which);
  };
  for (let round = 0; round < BLOCKS; round++) {
    // The scene, turned by a drag that moves 4 px a frame.
    await block('scene', `bench.x += 4; bench.pointer('pointermove', bench.x);`);
    // The plain lines, the camera turned a little each frame.
    await block(
      'lines',
      `bench.angle += 0.02;
      bench.camera.position.set(Math.sin(bench.angle) * 420, 260, Math.cos(bench.angle) * 420);
      bench.camera.lookAt(0, 40, 0);
      bench.renderer.render(bench.lineScene, bench.camera);`,
    );
  }
  const pacing = await step<{ scene: Pacing; lines: Pacing }>(`bench.pointer('pointerup', bench.x);
    bench.engine.dispose();
    bench.canvas.remove();
    bench.geometry.dispose();
    bench.renderer.dispose();
    bench.renderer.domElement.remove();
    const pace = (gaps) => {
      gaps.sort((a, b) => a - b);
      return { median: gaps[Math.floor(gaps.length / 2)], p95: gaps[Math.floor(gaps.length * 0.95)], frames: gaps.length };
    };
    return { scene: pace(bench.gaps.scene), lines: pace(bench.gaps.lines) };`);
  const { scene, lines } = pacing;
  const ms = (value: number) => `${value.toFixed(1)} ms`;
  console.log(
    `3D toolpath scene, ${built.segments} segments (parsed and buffered in ${ms(built.buildMs)}), ${WIDTH}×${HEIGHT}, turned every frame: ` +
      `median ${ms(scene.median)}, p95 ${ms(scene.p95)} between frames; ` +
      `reference THREE.LineSegments of the same segments: median ${ms(lines.median)}, p95 ${ms(lines.p95)}; ` +
      `ratio ${(scene.median / lines.median).toFixed(2)} (median, ${scene.frames} and ${lines.frames} frames in ${BLOCKS} interleaved blocks)`,
  );
} finally {
  await app.close();
  secrets.close();
  rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
