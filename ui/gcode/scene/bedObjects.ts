// What the scene draws under and around the toolpath, in model coordinates
// (millimetres, Z up): the printer's bed mesh or a generic plate with frame
// and grid, the printable volume, the origin marks and the nozzle.
import {
  BoxGeometry,
  BufferGeometry,
  CylinderGeometry,
  DataTexture,
  DoubleSide,
  EdgesGeometry,
  Float32BufferAttribute,
  Group,
  LineBasicMaterial,
  LineSegments,
  Matrix4,
  Mesh,
  MeshBasicMaterial,
  MeshStandardMaterial,
  PlaneGeometry,
  RepeatWrapping,
  RingGeometry,
  SphereGeometry,
  SRGBColorSpace,
  type Material,
  type Object3D,
} from 'three';

const FRAME_WIDTH = 12;
const FRAME_HEIGHT = 10;
const GRID_STEP = 10;
const GRID_MAJOR = 50;
const GRID_MARGIN = 2;
const AXIS_LENGTH = 35;

export interface BedInputs {
  size: { x: number; y: number };
  origin: { x: number; y: number };
  volumeHeight: number;
  mesh: { geometry: BufferGeometry; matrix: Matrix4 } | null;
}

function noiseTexture(): DataTexture {
  const side = 64;
  const data = new Uint8Array(side * side * 4);
  let seed = 7;
  for (let i = 0; i < side * side; i++) {
    seed = (seed * 16807) % 2147483647;
    const v = 26 + (seed % 9);
    data.set([v, v + 2, v + 6, 255], i * 4);
  }
  const texture = new DataTexture(data, side, side);
  texture.wrapS = texture.wrapT = RepeatWrapping;
  texture.colorSpace = SRGBColorSpace;
  texture.needsUpdate = true;
  return texture;
}

function lines(points: number[], material: LineBasicMaterial): LineSegments {
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new Float32BufferAttribute(points, 3));
  return new LineSegments(geometry, material);
}

/** The grid's lines every 10 mm (and every 50 mm), stopping 2 mm short of the plate's edge. */
export function gridLines(size: { x: number; y: number }, origin: { x: number; y: number }): { minor: number[]; major: number[] } {
  const minor: number[] = [];
  const major: number[] = [];
  const [x0, x1] = [origin.x + GRID_MARGIN, origin.x + size.x - GRID_MARGIN];
  const [y0, y1] = [origin.y + GRID_MARGIN, origin.y + size.y - GRID_MARGIN];
  const z = 0.02;
  for (let x = Math.ceil(x0 / GRID_STEP) * GRID_STEP; x <= x1; x += GRID_STEP) (x % GRID_MAJOR === 0 ? major : minor).push(x, y0, z, x, y1, z);
  for (let y = Math.ceil(y0 / GRID_STEP) * GRID_STEP; y <= y1; y += GRID_STEP) (y % GRID_MAJOR === 0 ? major : minor).push(x0, y, z, x1, y, z);
  return { minor, major };
}

/** Grid opacity by viewing distance: full up to 0.9 plate sides, gone from 2.6. */
export function gridFade(distance: number, plateSide: number): number {
  const t = (distance / Math.max(1, plateSide) - 0.9) / (2.6 - 0.9);
  return 1 - Math.min(1, Math.max(0, t));
}

export class BedObjects {
  readonly group = new Group();
  private minor: LineBasicMaterial | null = null;
  private major: LineBasicMaterial | null = null;
  private plateSide = 1;

  build(inputs: BedInputs): void {
    this.clear();
    const { size, origin } = inputs;
    this.plateSide = Math.max(size.x, size.y);
    const cx = origin.x + size.x / 2;
    const cy = origin.y + size.y / 2;
    if (inputs.mesh) {
      const mesh = new Mesh(inputs.mesh.geometry, new MeshStandardMaterial({ color: 0x7d8ca3, roughness: 0.6, metalness: 0.2, transparent: true, opacity: 0.9, side: DoubleSide }));
      mesh.matrixAutoUpdate = false;
      mesh.matrix.copy(inputs.mesh.matrix);
      mesh.userData.shared = true;
      this.group.add(mesh);
    } else {
      const texture = noiseTexture();
      texture.repeat.set(size.x / 40, size.y / 40);
      const plate = new Mesh(new PlaneGeometry(size.x, size.y), new MeshStandardMaterial({ color: 0x2a2e36, map: texture, roughness: 0.9, metalness: 0.05 }));
      plate.position.set(cx, cy, -0.05);
      this.group.add(plate);
      const metal = new MeshStandardMaterial({ color: 0x8c939e, roughness: 0.5, metalness: 0.6 });
      const bars: [number, number, number, number][] = [
        [cx, origin.y - FRAME_WIDTH / 2, size.x + 2 * FRAME_WIDTH, FRAME_WIDTH],
        [cx, origin.y + size.y + FRAME_WIDTH / 2, size.x + 2 * FRAME_WIDTH, FRAME_WIDTH],
        [origin.x - FRAME_WIDTH / 2, cy, FRAME_WIDTH, size.y],
        [origin.x + size.x + FRAME_WIDTH / 2, cy, FRAME_WIDTH, size.y],
      ];
      for (const [x, y, w, d] of bars) {
        const bar = new Mesh(new BoxGeometry(w, d, FRAME_HEIGHT), metal);
        bar.position.set(x, y, -FRAME_HEIGHT / 2);
        this.group.add(bar);
      }
      const grid = gridLines(size, origin);
      this.minor = new LineBasicMaterial({ color: 0xffffff, transparent: true, opacity: 0.07, depthWrite: false });
      this.major = new LineBasicMaterial({ color: 0xffffff, transparent: true, opacity: 0.16, depthWrite: false });
      this.group.add(lines(grid.minor, this.minor), lines(grid.major, this.major));
    }
    const volume = new LineSegments(
      new EdgesGeometry(new BoxGeometry(size.x, size.y, inputs.volumeHeight)),
      new LineBasicMaterial({ color: 0x9aa6ff, transparent: true, opacity: 0.45 }),
    );
    volume.position.set(cx, cy, inputs.volumeHeight / 2);
    const ring = new Mesh(new RingGeometry(2.2, 3, 32), new MeshBasicMaterial({ color: 0xffffff, transparent: true, opacity: 0.6, side: DoubleSide }));
    ring.position.set(0, 0, 0.05);
    const axes = [0xe05050, 0x50c060, 0x5080ff].map((color, axis) => {
      const end = [0, 0, 0];
      end[axis] = AXIS_LENGTH;
      return lines([0, 0, 0.05, end[0], end[1], end[2] + 0.05], new LineBasicMaterial({ color }));
    });
    this.group.add(volume, ring, ...axes);
  }

  /** Fades the grid with the camera's distance. */
  update(distance: number): void {
    const fade = gridFade(distance, this.plateSide);
    if (this.minor) this.minor.opacity = 0.07 * fade;
    if (this.major) this.major.opacity = 0.16 * fade;
  }

  clear(): void {
    disposeChildren(this.group);
    this.minor = this.major = null;
  }
}

export class NozzleMarker {
  readonly group = new Group();

  place(nozzle: { x: number; y: number; z: number } | null, modelExtent: number): void {
    disposeChildren(this.group);
    if (!nozzle) return;
    const radius = Math.max(0.35, modelExtent * 0.007);
    const ball = new Mesh(new SphereGeometry(radius, 16, 12), new MeshBasicMaterial({ color: 0xffffff }));
    const halo = new Mesh(new SphereGeometry(radius * 2.2, 16, 12), new MeshBasicMaterial({ color: 0xffffff, transparent: true, opacity: 0.18, depthWrite: false }));
    const column = new Mesh(
      new CylinderGeometry(radius * 0.25, radius * 0.25, Math.max(0.01, nozzle.z), 8),
      new MeshBasicMaterial({ color: 0xffffff, transparent: true, opacity: 0.12, depthWrite: false }),
    );
    column.rotation.x = Math.PI / 2;
    column.position.set(nozzle.x, nozzle.y, nozzle.z / 2);
    ball.position.set(nozzle.x, nozzle.y, nozzle.z);
    halo.position.copy(ball.position);
    this.group.add(ball, halo, column);
  }
}

/** Releases the children's geometries and materials, except a geometry the caller owns. */
export function disposeChildren(group: Group): void {
  for (const child of [...group.children]) {
    group.remove(child);
    const object = child as Object3D & { geometry?: BufferGeometry; material?: Material | Material[] };
    if (!object.userData.shared) object.geometry?.dispose();
    for (const material of [object.material ?? []].flat()) {
      (material as MeshStandardMaterial).map?.dispose();
      material.dispose();
    }
  }
}
