// The printer model's own bed from the hub: a manifest naming an STL mesh and
// how to place it, then the mesh itself.
import { useEffect, useState } from 'react';
import { BufferGeometry, Euler, Matrix4, Quaternion, Vector3 } from 'three';
import { STLLoader } from 'three/examples/jsm/loaders/STLLoader.js';
import { useAuth } from '../../services/session/AuthProvider';
import { asObject, asText } from '../../kit/wire';
import { useCurrentPrinterModel } from '../../services/printers/page/contexts';
import { hubGet, hubRequest } from '../../services/hub/apiClient';
import { logger } from '../../framework/logger';

export interface BedModel {
  geometry: BufferGeometry;
  matrix: Matrix4;
  size: { x: number; y: number };
  min: { x: number; y: number };
}

const finiteOr = (value: unknown, fallback: number) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);

function triple(value: unknown, fallback: number, usable: (n: number) => boolean = () => true): [number, number, number] {
  const object = asObject(value);
  return (['x', 'y', 'z'] as const).map((axis) => {
    const n = finiteOr(object?.[axis], fallback);
    return usable(n) ? n : fallback;
  }) as [number, number, number];
}

/** Placement of the mesh: offset in mm, rotation in degrees applied about X, then Y, then Z, and scale. */
export function bedTransform(transform: unknown): Matrix4 {
  const object = asObject(transform);
  const offset = triple(object?.offset, 0);
  const [rx, ry, rz] = triple(object?.rotation, 0).map((degrees) => (degrees * Math.PI) / 180);
  const scale = triple(object?.scale, 1, (n) => n !== 0);
  const rotation = new Quaternion().setFromEuler(new Euler(rx, ry, rz, 'ZYX'));
  return new Matrix4().compose(new Vector3(...offset), rotation, new Vector3(...scale));
}

/** X and Y extent of the mesh once placed. */
export function placedExtent(geometry: BufferGeometry, matrix: Matrix4): Pick<BedModel, 'size' | 'min'> {
  const positions = geometry.getAttribute('position');
  const point = new Vector3();
  let [minX, minY, maxX, maxY] = [Infinity, Infinity, -Infinity, -Infinity];
  for (let i = 0; i < positions.count; i++) {
    point.fromBufferAttribute(positions, i).applyMatrix4(matrix);
    minX = Math.min(minX, point.x);
    minY = Math.min(minY, point.y);
    maxX = Math.max(maxX, point.x);
    maxY = Math.max(maxY, point.y);
  }
  if (positions.count === 0) return { size: { x: 0, y: 0 }, min: { x: 0, y: 0 } };
  return { size: { x: maxX - minX, y: maxY - minY }, min: { x: minX, y: minY } };
}

/** Reads a binary or text STL mesh; throws when the bytes are neither. */
export function parseStl(bytes: ArrayBuffer): BufferGeometry {
  const geometry = new STLLoader().parse(bytes);
  if (geometry.getAttribute('position').count === 0) throw new Error('no triangles');
  geometry.computeVertexNormals();
  return geometry;
}

export async function fetchBedModel(model: string, token: string): Promise<BedModel | null> {
  let manifest: Record<string, unknown> | null;
  try {
    manifest = asObject(await hubGet<unknown>(`/api/printer-bed?model=${encodeURIComponent(model)}`, token));
  } catch (error) {
    logger.warn(`[printer-bed] no bed manifest for "${model}"`, error);
    return null;
  }
  const file = asText(manifest?.bed_model);
  if (!file) return null;
  let bytes: ArrayBuffer;
  try {
    const response = await hubRequest(`/api/printer-bed/${encodeURIComponent(model)}/${encodeURIComponent(file)}`, { method: 'GET' }, token);
    if (!response.ok) {
      logger.warn(`[printer-bed] could not load "${file}" for "${model}": HTTP ${response.status}`);
      return null;
    }
    bytes = await response.arrayBuffer();
  } catch (error) {
    logger.warn(`[printer-bed] could not load "${file}" for "${model}"`, error);
    return null;
  }
  let geometry: BufferGeometry;
  try {
    geometry = parseStl(bytes);
  } catch (error) {
    logger.warn(`[printer-bed] could not decode the bed model for "${model}"`, error);
    return null;
  }
  const matrix = bedTransform(manifest?.transform);
  return { geometry, matrix, ...placedExtent(geometry, matrix) };
}

/** The current printer model's bed from the hub, or null; a late answer is released unused. */
export function usePrinterBedModel(): BedModel | null {
  const { authToken } = useAuth();
  const model = useCurrentPrinterModel();
  const [bed, setBed] = useState<BedModel | null>(null);
  useEffect(() => {
    setBed(null);
    if (!model || !authToken) return;
    let current = true;
    let held: BedModel | null = null;
    void fetchBedModel(model, authToken).then((answer) => {
      if (!current) return answer?.geometry.dispose();
      held = answer;
      setBed(answer);
    });
    return () => {
      current = false;
      held?.geometry.dispose();
    };
  }, [model, authToken]);
  return bed;
}
