// The viewer's 3D scene in the real web view under the software GL: a
// generated print of about one million extrusion segments, the view turned by
// a pointer drag on every frame, against plain `THREE.LineSegments` of the same
// segments turned in a canvas of the same size in the same window. Prints the
// median and p95 time between drawn frames of each.
import { build } from 'esbuild';
import { join } from 'node:path';
import { startApp } from './harness.ts';

const LAYERS = 50;
const SEGMENTS_PER_LAYER = 2000;
const WIDTH = 1280;
const HEIGHT = 720;
const FRAMES = 20;

const bundle = await build({
  stdin: {
    contents: [
      "export { SceneEngine } from './gcode/scene/engine';",
      "export { buildSegmentBuffer, visibilityOf, writeColours } from './gcode/scene/segments';",
      "export { DEFAULT_VIEW_DIR, frameTarget, navigationLimits } from './gcode/scene/framing';",
      "export { buildColorField } from './gcode/colour/modes';",
      "export { parseGcode } from './gcode/toolpath/parse';",
      "export { toToolpathModel } from './gcode/toolpath/model';",
      "export { BufferGeometry, Float32BufferAttribute, LineBasicMaterial, LineSegments, PerspectiveCamera, Scene, WebGLRenderer } from 'three';",
    ].join('\n'),
    resolveDir: join(import.meta.dirname, '../ui'),
    loader: 'ts',
  },
  bundle: true,
  format: 'iife',
  globalName: 'kelvoraScene',
  write: false,
});

type Pacing = { median: number; p95: number; frames: number };

const app = await startApp();
try {
  // Frames of a million segments under the software GL take far longer than a page script's usual minute.
  await app.client.setTimeouts(undefined, undefined, 900_000);
  const result = await app.run<{ segments: number; build: number; scene: Pacing; lines: Pacing }>(
    bundle.outputFiles[0]!.text +
      `
    const [layers, perLayer, width, height, frames] = args;
    const S = kelvoraScene;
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
    const t0 = performance.now();
    const text = lines.join('\\n');
    const phases = [];
    const points = S.parseGcode(text); phases.push(performance.now() - t0);
    const model = S.toToolpathModel(points); phases.push(performance.now() - t0);
    const buffer = S.buildSegmentBuffer(model); phases.push(performance.now() - t0);
    S.writeColours(buffer, S.buildColorField(model, 'layer')); phases.push(performance.now() - t0);
    console.log('PHASES ' + phases.map((p) => p.toFixed(0)).join(' '));

    const canvas = (id) => {
      const node = document.createElement('canvas');
      node.id = id;
      node.style.cssText = 'position:fixed;left:0;top:0;width:' + width + 'px;height:' + height + 'px;z-index:99999';
      node.width = width;
      node.height = height;
      document.body.appendChild(node);
      return node;
    };
    const pace = (times) => {
      const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
      return { median: gaps[Math.floor(gaps.length / 2)], p95: gaps[Math.floor(gaps.length * 0.95)], frames: gaps.length };
    };
    const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));

    // The scene, turned by a drag that moves 4 px a frame.
    const sceneCanvas = canvas('bench-scene');
    const engine = new S.SceneEngine(sceneCanvas);
    engine.autoRotate = false;
    engine.setViewport(width, height, { left: 0, right: 0 });
    engine.setModel(buffer, model);
    engine.setVisibility(S.visibilityOf({}), false);
    engine.setBed({ size: { x: 220, y: 220 }, origin: { x: 0, y: 0 }, volumeHeight: buffer.modelHeight, mesh: null });
    engine.setLimits(S.navigationLimits(160, 220, buffer.modelHeight));
    const framing = S.frameTarget({ size: { x: 220, y: 220 }, origin: { x: 0, y: 0 } }, buffer.modelHeight, null);
    engine.frame({ target: framing.target, extents: framing.extents, direction: S.DEFAULT_VIEW_DIR, viewKey: 'bench' });
    for (let i = 0; i < 10; i++) await nextFrame();
    const pointer = (type, x) => sceneCanvas.dispatchEvent(new PointerEvent(type, { pointerId: 7, button: 0, clientX: x, clientY: height / 2, bubbles: true }));
    pointer('pointerdown', 100);
    const sceneTimes = [];
    for (let i = 0; i < frames; i++) {
      pointer('pointermove', 110 + i * 4);
      sceneTimes.push(await nextFrame());
    }
    pointer('pointerup', 110 + frames * 4);
    engine.dispose();
    sceneCanvas.remove();

    // The same segments as plain lines, the camera turned a little each frame.
    const lineCanvas = canvas('bench-lines');
    const renderer = new S.WebGLRenderer({ canvas: lineCanvas, antialias: true });
    renderer.setSize(width, height, false);
    const positions = new Float32Array(buffer.count * 6);
    for (let i = 0; i < buffer.count; i++) {
      positions.set(buffer.start.subarray(i * 3, i * 3 + 3), i * 6);
      positions.set(buffer.end.subarray(i * 3, i * 3 + 3), i * 6 + 3);
    }
    const geometry = new S.BufferGeometry();
    geometry.setAttribute('position', new S.Float32BufferAttribute(positions, 3));
    const scene = new S.Scene();
    const segments = new S.LineSegments(geometry, new S.LineBasicMaterial({ color: 0x8edff8 }));
    segments.rotation.x = -Math.PI / 2;
    segments.position.set(-110, 0, 110);
    scene.add(segments);
    const camera = new S.PerspectiveCamera(35, width / height, 1, 4000);
    const lineTimes = [];
    for (let i = 0; i < frames + 10; i++) {
      const angle = i * 0.02;
      camera.position.set(Math.sin(angle) * 420, 260, Math.cos(angle) * 420);
      camera.lookAt(0, 40, 0);
      renderer.render(scene, camera);
      const now = await nextFrame();
      if (i >= 10) lineTimes.push(now);
    }
    geometry.dispose();
    renderer.dispose();
    lineCanvas.remove();
    return { segments: buffer.count, build: performance.now() - t0, scene: pace(sceneTimes), lines: pace(lineTimes) };
  `,
    LAYERS,
    SEGMENTS_PER_LAYER,
    WIDTH,
    HEIGHT,
    FRAMES,
  );
  const ms = (value: number) => `${value.toFixed(1)} ms`;
  const { scene, lines } = result;
  console.log(
    `3D toolpath scene, ${result.segments} segments (model and buffer built in ${ms(result.build)}), ${WIDTH}×${HEIGHT}, turned every frame: ` +
      `median ${ms(scene.median)}, p95 ${ms(scene.p95)} between frames; ` +
      `THREE.LineSegments of the same segments: median ${ms(lines.median)}, p95 ${ms(lines.p95)}; ` +
      `ratio ${(scene.median / lines.median).toFixed(2)} (median)`,
  );
} finally {
  await app.close();
}
