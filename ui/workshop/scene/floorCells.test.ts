import * as THREE from 'three';
import { describe, expect, test } from 'vitest';
import { DOWN_RAY, firstFloorRow } from './floorCells';

const WIDTH = 160;
const HEIGHT = 120;
const STEP = 2;
const ROWS = Math.ceil((HEIGHT + 120) / STEP);
const COLUMNS = Math.ceil(WIDTH / STEP);

interface Pose {
  position: [number, number, number];
  target: [number, number, number];
  roll?: number;
  shift?: number;
}

function inverseOf({ position, target, roll = 0, shift = 0 }: Pose) {
  const camera = new THREE.PerspectiveCamera(40, WIDTH / HEIGHT, 0.1, 400);
  if (shift) camera.setViewOffset(WIDTH, HEIGHT, shift, 0, WIDTH, HEIGHT);
  camera.position.set(...position);
  camera.lookAt(...target);
  if (roll) camera.rotateZ(roll);
  camera.updateMatrixWorld();
  const inverse = new THREE.Matrix4().multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse).invert();
  return { camera, inverse };
}

/** The first row with a cell whose ray points down, by three.js's own picking ray; ROWS when none. */
function firstDownRow(camera: THREE.PerspectiveCamera): number {
  const raycaster = new THREE.Raycaster();
  for (let row = 0; row < ROWS; row++)
    for (let column = 0; column < COLUMNS; column++) {
      const x = column * STEP + (row % 2 ? STEP / 2 : 0);
      if (x > WIDTH) continue;
      raycaster.setFromCamera(new THREE.Vector2((x / WIDTH) * 2 - 1, 1 - ((row * STEP) / HEIGHT) * 2), camera);
      if (raycaster.ray.direction.y < DOWN_RAY) return row;
    }
  return ROWS;
}

describe('floor rows above the horizon', () => {
  test.each<[string, Pose, 'none' | 'some' | 'all']>([
    ['the overview, horizon in the canvas', { position: [0, 6, 26], target: [0, 2, 0] }, 'some'],
    ['a rolled camera: the horizon slants', { position: [0, 6, 26], target: [0, 2, 0], roll: 0.3 }, 'some'],
    ['rolled the other way', { position: [0, 6, 26], target: [0, 2, 0], roll: -0.15 }, 'some'],
    ['a shifted projection centre', { position: [0, 6, 26], target: [0, 2, 0], shift: 60 }, 'some'],
    ['looking down: every row may show the floor', { position: [0, 30, 1], target: [0, 0, 0] }, 'none'],
    ['looking up: no row shows the floor', { position: [0, 1, 10], target: [0, 20, 0] }, 'all'],
  ])('%s', (_name, pose, skipped) => {
    const { camera, inverse } = inverseOf(pose);
    const first = firstFloorRow(inverse, WIDTH, HEIGHT, STEP, ROWS);
    const down = firstDownRow(camera);
    // Never a skipped row that shows the floor; at most one row of margin shaded for nothing.
    expect(first, 'a skipped row holds a cell whose ray points down').toBeLessThanOrEqual(down);
    expect(first, 'rows above the horizon are still shaded').toBeGreaterThanOrEqual(down - 1);
    expect(first === 0 ? 'none' : first === ROWS ? 'all' : 'some').toBe(skipped);
  });
});
