import * as THREE from 'three';
import { describe, expect, it, vi } from 'vitest';
import { spoolLook } from '../../services/printers/spoolLook';
import { RackModel } from './RackModel';
import type { RackStock } from './rackStock';

const stock = (codes: string[]): RackStock => ({
  spools: codes.map((code) => ({
    code,
    title: 'T',
    material: 'PLA',
    number: null,
    remainingG: 500,
    look: spoolLook({ remaining_g: 500, net_weight_g: 1000, color_hex: '#102030' }),
  })),
  total: codes.length,
  totalGrams: 500 * codes.length,
});

const spot = { x: -6, z: 1, yaw: 0.2 };

function settled(codes: string[]) {
  const rack = new RackModel();
  rack.setStock(stock(codes), spot);
  for (let i = 0; i < 240; i++) rack.step(1 / 60, i / 60);
  return rack;
}

/** The records' buffer of the instanced draws. */
const bufferOf = (rack: RackModel) => (rack.object.children[0] as THREE.Mesh<THREE.InstancedBufferGeometry>).geometry.getAttribute('iRecordA') as THREE.InterleavedBufferAttribute;

describe('rack model', () => {
  it('names its materials for the rack and draws one instance per spool', () => {
    const rack = settled(['A', 'B', 'C']);
    expect(
      rack
        .materials()
        .map((m) => m.name)
        .sort(),
    ).toEqual(['rack-frame', 'rack-frame-edge', 'rack-glow', 'rack-spool-cheeks', 'rack-spool-rings', 'rack-spool-solid']);
    const meshes = rack.object.children.filter((c): c is THREE.Mesh<THREE.InstancedBufferGeometry> => (c as THREE.Mesh).geometry instanceof THREE.InstancedBufferGeometry);
    expect(meshes.map((m) => m.geometry.instanceCount)).toEqual([3, 3, 3]);
    expect(rack.isBusy()).toBe(false);
    rack.dispose();
  });

  it('rewrites only the records that changed', () => {
    const rack = settled(['A', 'B', 'C']);
    const buffer = bufferOf(rack).data;
    buffer.clearUpdateRanges();
    rack.step(1 / 60, 5);
    expect(buffer.updateRanges).toEqual([]);
    rack.setHovered({ kind: 'spool', code: 'B' });
    rack.step(1 / 60, 5.1);
    expect(buffer.updateRanges).toEqual([{ start: 14, count: 14 }]);
  });

  it('picks the spool slot under a ray, else the unit, else nothing', () => {
    const rack = settled(['A', 'B', 'C', 'D', 'E']);
    const camera = new THREE.Vector3(-6, 1.5, 12);
    const aim = (target: THREE.Vector3) => new THREE.Ray(camera, target.clone().sub(camera).normalize());
    const local = (x: number, y: number, z: number) => new THREE.Vector3(x, y, z).applyMatrix4(rack.object.matrixWorld);
    // The top level holds A..D left to right, E below at the left.
    expect(rack.pick(aim(local(-0.97 + 1.94 / 8, 2.3, 0)))?.hover).toEqual({ kind: 'spool', code: 'A' });
    expect(rack.pick(aim(local(0.97 - 1.94 / 8, 2.3, 0)))?.hover).toEqual({ kind: 'spool', code: 'D' });
    expect(rack.pick(aim(local(-0.97 + 1.94 / 8, 1.8, 0)))?.hover).toEqual({ kind: 'spool', code: 'E' });
    expect(rack.pick(aim(local(0.5, 0.5, 0)))?.hover).toEqual({ kind: 'rack' });
    expect(rack.pick(aim(local(5, 0.5, 0)))).toBeNull();
  });

  it('reports a failure once and then shows nothing', () => {
    const rack = settled(['A']);
    const listener = vi.fn();
    rack.onFailed(listener);
    const broken = { spools: [null], total: 1, totalGrams: 0 } as unknown as RackStock;
    rack.setStock(broken, spot);
    rack.step(1 / 60, 1);
    expect(listener).toHaveBeenCalledTimes(1);
    expect(listener.mock.calls[0]![1]).toBe('build');
    expect(rack.object.visible).toBe(false);
    expect(rack.isBusy()).toBe(false);
    expect(rack.pick(new THREE.Ray(new THREE.Vector3(-6, 1.5, 12), new THREE.Vector3(0, 0, -1)))).toBeNull();
  });
});
