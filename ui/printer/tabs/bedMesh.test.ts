import { describe, expect, it } from 'vitest';
import {
  afterRebuild,
  cellPosition,
  EMPTY_RUN,
  meshColour,
  meshOf,
  meshPointText,
  meshStats,
  probeLineRecent,
  probeRunAfter,
  profileCommand,
  rangeTone,
  replayedProbeRun,
} from './bedMesh';

describe('bed mesh', () => {
  it('reads a mesh, falling back to the probed matrix and the active profile', () => {
    const mesh = meshOf({
      result: {
        status: {
          bed_mesh: {
            profile_name: 'pei',
            probed_matrix: [
              [0.1, 0.2],
              [0.3, 0.4],
            ],
          },
        },
      },
    });
    expect(mesh).toMatchObject({
      profileName: 'pei',
      mesh: [
        [0.1, 0.2],
        [0.3, 0.4],
      ],
      profiles: ['pei'],
      meshMin: [0, 0],
      meshMax: [220, 220],
    });
    expect(meshOf({ status: { bed_mesh: { mesh_matrix: [[1]], profiles: { a: {}, b: {} } } } })?.profiles).toEqual(['a', 'b']);
    expect(meshOf({ status: {} })).toBeNull();
  });

  it('counts statistics, tones and colours', () => {
    expect(
      meshStats([
        [0, 0.2],
        [-0.1, 0.3],
      ]),
    ).toEqual({ min: -0.1, max: 0.3, average: 0.1, range: 0.4 });
    expect(meshStats([])).toBeNull();
    expect([0.05, 0.2, 0.3].map(rangeTone)).toEqual(['good', 'fair', 'poor']);
    expect([meshColour(0, 0, 1), meshColour(0.5, 0, 1), meshColour(1, 0, 1), meshColour(5, 0, 1)]).toEqual([
      'rgb(88, 93, 255)',
      'rgb(142, 223, 248)',
      'rgb(249, 115, 22)',
      'rgb(249, 115, 22)',
    ]);
    expect(cellPosition(2, 5, 10, 210)).toBe(110);
    const mesh = {
      profileName: 'default',
      meshMin: [10, 20] as [number, number],
      meshMax: [210, 120] as [number, number],
      probed: [],
      mesh: [
        [0, 0.1, 0.2],
        [0.3, -0.05, 0],
      ],
      profiles: [],
    };
    expect(meshPointText(mesh, 1, 1, 'en')).toBe('X 110.0 mm\nY 120.0 mm\nZ -0.0500');
    expect(meshPointText(mesh, 1, 1, 'ru')).toBe('X 110,0 mm\nY 120,0 mm\nZ -0,0500');
    expect(profileCommand('LOAD', 'default')).toBe('BED_MESH_PROFILE LOAD="default"');
  });

  it('builds the live run from console lines', () => {
    let run = probeRunAfter(EMPTY_RUN, '!! ignored while idle', 0);
    expect(run).toBe(EMPTY_RUN);
    run = probeRunAfter(run, 'probe at 100.02,50 is z=0.120', 1000);
    run = probeRunAfter(run, 'probe: at 100.0,50 bed will contact at z=0.140', 2000);
    expect(run.points).toEqual([{ x: 100.02, y: 50, samples: [0.12, 0.14], z: 0.13 }]);
    run = probeRunAfter(run, 'probe at 150,50 is z=0.5', 3000);
    run = probeRunAfter(run, 'probe samples exceed tolerance', 3100);
    expect(run.points).toHaveLength(1);
    run = probeRunAfter(run, '!! Probe triggered prior to movement', 3200);
    expect(run).toMatchObject({ active: false, error: 'Probe triggered prior to movement' });
    run = probeRunAfter(run, 'probe at 10,10 is z=0.01', 4000);
    expect(run.points).toHaveLength(1);
    expect(run.active).toBe(true);
    expect(probeRunAfter(run, 'Mesh Bed Leveling Complete', 5000).active).toBe(false);
    expect(probeRunAfter(run, 'probe at 20,10 is z=0.02', 4000 + 91000).points).toHaveLength(1);
  });

  it('rebuilds the run from the G-code store only while its newest probe line is recent', () => {
    const at = (seconds: number, message: string) => ({ message, timestamp: seconds * 1000 });
    const store = [
      at(0, 'probe at 10,10 is z=0.1'),
      at(1, 'Mesh Bed Leveling Complete'),
      at(100, 'BED_MESH_CALIBRATE'),
      at(101, 'probe at 20,10 is z=0.2'),
      at(102, 'probe at 20,10 is z=0.4'),
      at(103, 'probe at 30,10 is z=0.3'),
      at(150, 'ok'),
    ];
    // The earlier, finished calibration does not join the running one; times end at now.
    const run = replayedProbeRun(store, 1_000_000);
    expect(run.active).toBe(true);
    expect(run.points.map((point) => [point.x, point.y, point.samples.length])).toEqual([
      [20, 10, 2],
      [30, 10, 1],
    ]);
    expect(run.points[0]!.z).toBeCloseTo(0.3);
    expect(run.updatedAt).toBe(1_000_000 - 47_000);
    expect([probeLineRecent(store, 60), probeLineRecent(store, 40), probeLineRecent([], 600), probeLineRecent([at(5, 'ok')], 600)]).toEqual([true, false, false, false]);
    // A rebuild with fewer points than the socket already brought is dropped.
    const longer = { ...run, points: [...run.points, { x: 40, y: 10, samples: [0.5], z: 0.5 }] };
    expect(afterRebuild(longer, run)).toBe(longer);
    expect(afterRebuild(run, longer)).toBe(longer);
    expect(afterRebuild(EMPTY_RUN, run)).toBe(run);
  });
});
