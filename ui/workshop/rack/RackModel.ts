// The filament rack in the workshop scene: the units' frame, a glow square
// under it and every spool as instances of three shared surfaces. A failure
// while building or stepping goes to the listeners; the rack is then dropped.
import * as THREE from 'three';
import { ORDER } from '../scene/materials';
import { rackSize, type RackSpot } from './rackLayout';
import { frameEdges, frameGeometry, spoolCheekGeometry, spoolRingGeometry, spoolSolidGeometry } from './rackGeometry';
import { RECORD, RECORD_FLOATS, RackMotion, type RackHover } from './rackMotion';
import { frameEdgeMaterial, frameMaterial, glowMaterial, rackUniforms, spoolCheekMaterial, spoolRingMaterial, spoolSolidMaterial, type RackUniforms } from './rackShaders';
import type { RackStock } from './rackStock';

/** Spool cheeks draw after the floor and before the edges. */
const CHEEK_ORDER = (ORDER.floor + ORDER.edge) / 2;

// Spools shown at once, and room for as many leaving.
const RECORDS = 330;
const GLOW_MARGIN = 1.8;

export type RackPhase = 'build' | 'frame';
export type RackFailure = (error: unknown, phase: RackPhase) => void;

export interface RackHit {
  hover: Exclude<RackHover, null>;
  distance: number;
}

export class RackModel {
  readonly object = new THREE.Group();
  private readonly frame = new THREE.Group();
  private readonly motion = new RackMotion();
  private readonly uniforms: RackUniforms = rackUniforms(rackSize(0).height);
  private readonly records = new Float32Array(RECORDS * RECORD_FLOATS);
  private readonly buffer = new THREE.InstancedInterleavedBuffer(new Float32Array(RECORDS * RECORD_FLOATS), RECORD_FLOATS);
  private readonly spoolMeshes: THREE.Mesh<THREE.InstancedBufferGeometry, THREE.ShaderMaterial>[] = [];
  private readonly frameMaterials = [frameMaterial(this.uniforms), frameEdgeMaterial(this.uniforms), glowMaterial(this.uniforms)] as const;
  private frameUnits = 0;
  private drawn = 0;
  private readonly listeners = new Set<RackFailure>();
  private failed = false;

  constructor() {
    this.buffer.setUsage(THREE.DynamicDrawUsage);
    const surfaces = [
      [spoolSolidGeometry(), spoolSolidMaterial(this.uniforms), ORDER.part],
      [spoolCheekGeometry(), spoolCheekMaterial(this.uniforms), CHEEK_ORDER],
      [spoolRingGeometry(), spoolRingMaterial(this.uniforms), ORDER.edge],
    ] as const;
    for (const [shape, material, order] of surfaces) {
      const geometry = new THREE.InstancedBufferGeometry();
      for (const [name, attribute] of Object.entries(shape.attributes)) geometry.setAttribute(name, attribute);
      geometry.setIndex(shape.index);
      geometry.instanceCount = 0;
      const field = (name: string, at: number, size: number) => geometry.setAttribute(name, new THREE.InterleavedBufferAttribute(this.buffer, size, at));
      // Packed four floats at a time: few attributes are left beside the ribbons' own.
      field('iRecordA', RECORD.position, 4);
      field('iRecordB', RECORD.size, 4);
      field('iRecordC', RECORD.colour + 1, 4);
      field('iRecordD', RECORD.hover, 2);
      const mesh = new THREE.Mesh(geometry, material);
      mesh.frustumCulled = false;
      mesh.renderOrder = order;
      this.spoolMeshes.push(mesh);
      this.object.add(mesh);
    }
    this.object.add(this.frame);
  }

  onFailed(listener: RackFailure): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Reports a failure once; the rack shows nothing afterwards. */
  fail(error: unknown, phase: RackPhase): void {
    if (this.failed) return;
    this.failed = true;
    this.object.visible = false;
    for (const listener of this.listeners) listener(error, phase);
  }

  hasFailed(): boolean {
    return this.failed;
  }

  /** Every material of the rack (their names begin with "rack-"). */
  materials(): THREE.ShaderMaterial[] {
    return [...this.frameMaterials, ...this.spoolMeshes.map((m) => m.material)];
  }

  setStock(stock: RackStock, spot: RackSpot): void {
    if (this.failed) return;
    try {
      this.object.position.set(spot.x, 0, spot.z);
      this.object.rotation.y = spot.yaw;
      this.motion.setStock(stock);
      const units = this.motion.unitCount();
      if (units !== this.frameUnits) this.buildFrame(units);
      this.object.updateMatrixWorld(true);
    } catch (error) {
      this.fail(error, 'build');
    }
  }

  private buildFrame(units: number) {
    this.disposeFrame();
    const size = rackSize(units * 55);
    this.uniforms.uRackHeight.value = size.height;
    const [solid, edge, glow] = this.frameMaterials;
    const body = new THREE.Mesh(frameGeometry(units), solid);
    body.renderOrder = ORDER.body;
    const edges = new THREE.Mesh(frameEdges(units), edge);
    edges.renderOrder = ORDER.edge;
    edges.frustumCulled = false;
    this.frame.add(body, edges);
    const square = new THREE.Mesh(new THREE.PlaneGeometry(size.width + GLOW_MARGIN, size.depth + GLOW_MARGIN), glow);
    square.rotation.x = -Math.PI / 2;
    square.position.y = 0.02;
    square.renderOrder = ORDER.glow;
    this.frame.add(square);
    this.frameUnits = units;
  }

  /** A spool's top in the scene, or null. */
  spoolTop(code: string): { x: number; y: number; z: number } | null {
    const top = this.failed ? null : this.motion.spoolTop(code);
    if (!top) return null;
    const { x, y, z } = this.object.localToWorld(new THREE.Vector3(...top));
    return { x, y, z };
  }

  setHovered(hover: RackHover): void {
    this.motion.setHovered(hover);
  }

  /** Reduced motion or a still scene: every animation settles at once. */
  setReduced(flag: boolean): void {
    this.motion.setStill(flag);
  }

  /** The ghost (0) or solid (1) look of the frame. */
  setSolid(value: number): void {
    this.uniforms.uSolid.value = value;
  }

  /** The drawing buffer's size in device pixels and the pixel ratio. */
  setView(width: number, height: number, pixelRatio: number): void {
    this.uniforms.uResolution.value.set(width, height);
    this.uniforms.uPixelRatio.value = pixelRatio;
  }

  isBusy(): boolean {
    return !this.failed && this.frameUnits > 0 && this.motion.busy();
  }

  step(dt: number, time: number): void {
    if (this.failed || this.frameUnits === 0) return;
    try {
      this.motion.step(dt);
      this.uniforms.uTime.value = time;
      this.uniforms.uHover.value = this.motion.frameHoverValue();
      this.frame.scale.y = Math.max(0.0001, this.motion.frameGrowth());
      this.writeRecords();
    } catch (error) {
      this.fail(error, 'frame');
    }
  }

  /** Rewrites only the records that changed since the last frame. */
  private writeRecords() {
    const count = this.motion.write(this.records);
    const target = this.buffer.array as Float32Array;
    let first = -1;
    const flush = (end: number) => {
      if (first < 0) return;
      this.buffer.addUpdateRange(first * RECORD_FLOATS, (end - first) * RECORD_FLOATS);
      first = -1;
    };
    for (let r = 0; r < count; r++) {
      const at = r * RECORD_FLOATS;
      let same = r < this.drawn;
      for (let k = 0; k < RECORD_FLOATS && same; k++) same = target[at + k] === this.records[at + k];
      if (same) {
        flush(r);
        continue;
      }
      target.set(this.records.subarray(at, at + RECORD_FLOATS), at);
      if (first < 0) first = r;
    }
    flush(count);
    if (this.buffer.updateRanges.length > 0) this.buffer.needsUpdate = true;
    this.drawn = count;
    for (const mesh of this.spoolMeshes) mesh.geometry.instanceCount = count;
  }

  /** The spool slot (nearest) or else the rack unit the ray meets, with its distance. */
  pick(ray: THREE.Ray): RackHit | null {
    if (this.failed || this.frameUnits === 0 || !this.object.visible) return null;
    const local = ray.clone().applyMatrix4(this.object.matrixWorld.clone().invert());
    const point = new THREE.Vector3();
    const box = new THREE.Box3();
    let best: RackHit | null = null;
    for (const slot of this.motion.slotBoxes()) {
      box.min.set(...slot.min);
      box.max.set(...slot.max);
      if (!local.intersectBox(box, point)) continue;
      const distance = point.distanceTo(local.origin);
      if (!best || distance < best.distance) best = { hover: { kind: 'spool', code: slot.code }, distance };
    }
    if (best) return best;
    for (const unit of this.motion.unitBoxes(rackSize(0).height)) {
      box.min.set(...unit.min);
      box.max.set(...unit.max);
      if (!local.intersectBox(box, point)) continue;
      const distance = point.distanceTo(local.origin);
      if (!best || distance < best.distance) best = { hover: { kind: 'rack' }, distance };
    }
    return best;
  }

  private disposeFrame() {
    for (const child of [...this.frame.children]) {
      (child as THREE.Mesh).geometry.dispose();
      this.frame.remove(child);
    }
  }

  dispose(): void {
    this.disposeFrame();
    for (const mesh of this.spoolMeshes) {
      mesh.geometry.dispose();
      mesh.material.dispose();
    }
    for (const m of this.frameMaterials) m.dispose();
    this.listeners.clear();
  }
}
