// Part models on printer beds: reading one from outside data, where it stands
// and how high it has grown, and where the gantry and head go. Pure.
import type { Plate } from '../../services/gcode/toolpath/facts';
import { gantryHalfSpan, type ShapeSpec } from './shapes';

/** A part to show: a surface with per-vertex moment (0..1), its bounds in mm (z up), plate and heights by moment. */
export interface PartModel {
  positions: Float32Array;
  normals: Float32Array;
  moments: Float32Array;
  indices: Uint32Array;
  min: readonly [number, number, number];
  max: readonly [number, number, number];
  plate: Plate;
  /** The top height (mm) reached by each moment 0..255. */
  heightAt: Float32Array;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const triple = (v: unknown): v is [number, number, number] => Array.isArray(v) && v.length === 3 && v.every(finite);

const checked = new WeakMap<object, PartModel | null>();

/** The part model in outside data (a bed miniature), or null when it is not a sound one. */
export function partModelOf(data: unknown): PartModel | null {
  if (typeof data !== 'object' || data === null) return null;
  if (checked.has(data)) return checked.get(data)!;
  const model = readPartModel(data as Record<string, unknown>);
  checked.set(data, model);
  return model;
}

function readPartModel(d: Record<string, unknown>): PartModel | null {
  const { positions, normals, moments, indices, min, max, plate, heightAt } = d;
  if (!(positions instanceof Float32Array) || !(normals instanceof Float32Array) || !(moments instanceof Float32Array)) return null;
  if (!(indices instanceof Uint32Array) || !(heightAt instanceof Float32Array) || heightAt.length !== 256) return null;
  const vertices = positions.length / 3;
  if (!Number.isInteger(vertices) || normals.length !== positions.length || moments.length !== vertices || indices.length % 3 !== 0) return null;
  if (!triple(min) || !triple(max) || !positions.every(Number.isFinite) || !heightAt.every(Number.isFinite)) return null;
  for (const i of indices) if (i >= vertices) return null;
  const p = plate as Partial<Plate> | null;
  if (!p || !finite(p.minX) || !finite(p.minY) || !finite(p.sizeX) || !finite(p.sizeY) || p.sizeX <= 0 || p.sizeY <= 0) return null;
  return { positions, normals, moments, indices, min, max, plate: { minX: p.minX, minY: p.minY, sizeX: p.sizeX, sizeY: p.sizeY }, heightAt };
}

/** Scene units per mm: the plate fits the bed, the part fits under the print space's top. */
export const partScale = (spec: ShapeSpec, model: Pick<PartModel, 'plate' | 'max'>) =>
  Math.min((2 * spec.bedRadius) / Math.max(model.plate.sizeX, model.plate.sizeY), (spec.partTop - spec.bedHeight) / Math.max(model.max[2], 1));

/** The part's height (mm) at a progress 0..1. */
export const partHeightAt = (model: Pick<PartModel, 'heightAt'>, progress: number) => model.heightAt[Math.floor(Math.min(1, Math.max(0, progress)) * 255)]!;

/** The gantry's height over a part at its shown progress (or a pretend part without one); never within 0.02 of the top. */
export function gantryTarget(spec: ShapeSpec, part: { model: PartModel; scale: number } | null, progress: number): number {
  const grown = part ? partHeightAt(part.model, progress) * part.scale : 0.68 * (spec.partTop - spec.bedHeight) * progress;
  return Math.min(spec.bedHeight + 0.03 + grown + 0.1, spec.partTop - 0.02);
}

/** Where the head heads: circling over the bed while printing, else parked at the side. */
export function headTarget(spec: ShapeSpec, printing: boolean, phase: number): { x: number; z: number } {
  if (printing) return { x: Math.cos(phase) * 0.629 * spec.bedRadius, z: Math.sin(1.73 * phase) * 0.629 * spec.bedRadius };
  return { x: 0.783 * gantryHalfSpan(spec), z: 0.32 * spec.depth };
}
