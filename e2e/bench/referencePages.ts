// The plain pages the window benchmarks measure the application against: six
// glass panels with backdrop blur over a WebGL2 canvas, cleared every frame,
// and the same with a plain three.js scene in the canvas (a floor of points,
// a box per printer). Each is a page script of `args` [width, height,
// printers] that starts drawing, times every frame into `window.__times` and
// leaves `window.__reference.stop()` to end it; the caller adds what the
// script returns.
import { join } from 'node:path';
import { pageScript } from './gcodeBenchText.ts';

const panels = `
  const host = document.createElement('div');
  host.style.cssText = 'position:fixed;inset:0;z-index:99999;background:#070a14';
  const canvas = document.createElement('canvas');
  [canvas.width, canvas.height] = [width, height];
  canvas.style.cssText = 'width:100%;height:100%';
  host.append(canvas);
  for (let i = 0; i < 6; i++) {
    const panel = document.createElement('div');
    panel.style.cssText = 'position:absolute;width:22%;height:40%;border-radius:16px;background:rgba(255,255,255,0.06);' +
      'backdrop-filter:blur(16px);border:1px solid rgba(255,255,255,0.12);left:' + (4 + (i % 3) * 32) + '%;top:' + (6 + Math.floor(i / 3) * 50) + '%';
    host.append(panel);
  }
  // What the page shows under the cover is set aside while it draws: a
  // backdrop blur under an opaque cover is still composited every frame.
  const setAside = [...document.body.children].map((element) => [element, element.style.display]);
  for (const [element] of setAside) element.style.display = 'none';
  document.body.append(host);
  const remove = () => {
    host.remove();
    for (const [element, display] of setAside) element.style.display = display;
  };
  window.__times = [];
  let running = true;
  const loop = (draw) => {
    const frame = (now) => {
      if (!running) return;
      draw(now);
      window.__times.push(now);
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  };`;

/** Glass panels over a WebGL2 canvas that is cleared every frame. */
export const compositedPage = `
  const [width, height] = args;
  ${panels}
  const gl = canvas.getContext('webgl2');
  loop(() => { gl.clearColor(0.03, 0.04, 0.08, 1); gl.clear(gl.COLOR_BUFFER_BIT); });
  window.__reference = { stop: () => { running = false; remove(); } };`;

/** Glass panels over a plain three.js scene, turning slowly, drawn every frame. */
export async function threeScenePage(): Promise<string> {
  const three = await pageScript("export * as THREE from 'three';", 'benchThree', join(import.meta.dirname, '../../ui'));
  return `${three}
  const { THREE } = benchThree;
  const [width, height, printers] = args;
  ${panels}
  const renderer = new THREE.WebGLRenderer({ canvas, antialias: true });
  renderer.setSize(width, height, false);
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(45, width / height, 0.1, 200);
  camera.position.set(0, 14, 26);
  camera.lookAt(0, 0, 0);
  const side = 160;
  const floor = new Float32Array(side * side * 3);
  for (let i = 0; i < side * side; i++) floor.set([(i % side) / 4 - side / 8, 0, Math.floor(i / side) / 4 - side / 8], i * 3);
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(floor, 3));
  scene.add(new THREE.Points(geometry, new THREE.PointsMaterial({ color: 0x5b5dff, size: 0.05 })));
  scene.add(new THREE.HemisphereLight(0xffffff, 0x222244, 2));
  const box = new THREE.BoxGeometry(1.6, 2, 1.6);
  for (let i = 0; i < printers; i++) {
    const mesh = new THREE.Mesh(box, new THREE.MeshStandardMaterial({ color: 0x8890a0, metalness: 0.3, roughness: 0.6 }));
    const angle = (i / printers) * Math.PI * 2;
    mesh.position.set(Math.cos(angle) * 10, 1, Math.sin(angle) * 10);
    scene.add(mesh);
  }
  const started = performance.now();
  loop((now) => {
    scene.rotation.y = (now - started) / 8000;
    renderer.render(scene, camera);
  });
  window.__reference = { stop: () => { running = false; renderer.dispose(); remove(); } };`;
}
