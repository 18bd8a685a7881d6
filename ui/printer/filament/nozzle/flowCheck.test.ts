import { describe, expect, it } from 'vitest';
import { nozzleStatusKey, runFlowCheck, type StatusInputs } from './flowCheck';

const ready: StatusInputs = {
  stageConnected: true,
  canControl: true,
  position: 'ready',
  aspectMismatch: false,
  tracker: 'tracking',
  confirmed: true,
  printing: false,
  canExtrude: true,
  feedConditions: true,
};

describe('nozzle status line', () => {
  it.each([
    [{ stageConnected: false, position: 'uncalibrated' }, 'webcam.cameraUnavailable'],
    [{ canControl: false, position: 'uncalibrated' }, 'pp.klipperNotReady'],
    [{ position: 'uncalibrated', aspectMismatch: true }, 'webcam.nozzleUncalibrated'],
    [{ position: 'moving' }, 'webcam.nozzleWaitStill'],
    [{ aspectMismatch: true, tracker: 'unavailable' }, 'webcam.nozzleCameraMismatch'],
    [{ tracker: 'unavailable', confirmed: false }, 'webcam.nozzleUnavailable'],
    [{ confirmed: false, printing: true }, 'webcam.nozzleImagePending'],
    [{ printing: true, canExtrude: false }, 'pp.lockedDuringPrint'],
    [{ canExtrude: false }, 'webcam.nozzleCold'],
    [{ canExtrude: null }, 'pp.extrusionStatusPending'],
    [{ feedConditions: false }, 'webcam.nozzleHeatTarget'],
    [{}, 'webcam.nozzleReady'],
  ] as const)('%o → %s', (change, key) => {
    expect(nozzleStatusKey({ ...ready, ...change })).toBe(key);
  });
});

function recorder(fail: string | null = null) {
  const sent: string[] = [];
  let release: () => void = () => undefined;
  const hold = { on: false };
  return {
    sent,
    hold,
    release: () => release(),
    client: {
      async sendGcode(script: string) {
        sent.push(script);
        if (hold.on) await new Promise<void>((resolve) => (release = resolve));
        return fail && script.startsWith(fail) ? { success: false as const, error: 'Extrude below minimum temp' } : { success: true as const };
      },
    },
  };
}

describe('flow check', () => {
  it('feeds 5 mm inside a saved state', async () => {
    const { client, sent } = recorder();
    expect(await runFlowCheck(client, () => true)).toEqual({ ok: true });
    expect(sent).toEqual(['SAVE_GCODE_STATE NAME=hub_camera_probe', 'M83\nM220 S100\nM221 S100\nG1 E5 F60\nM400', 'RESTORE_GCODE_STATE NAME=hub_camera_probe']);
  });

  it('restores the state when tracking is lost after the save, and when the feed is refused', async () => {
    const lost = recorder();
    let asks = 0;
    expect(await runFlowCheck(lost.client, () => ++asks < 2)).toEqual({ ok: false, error: null, blocked: true });
    expect(lost.sent).toEqual(['SAVE_GCODE_STATE NAME=hub_camera_probe', 'RESTORE_GCODE_STATE NAME=hub_camera_probe']);
    const refused = recorder('M83');
    expect(await runFlowCheck(refused.client, () => true)).toEqual({ ok: false, error: 'Extrude below minimum temp' });
    expect(refused.sent.at(-1)).toBe('RESTORE_GCODE_STATE NAME=hub_camera_probe');
  });

  it('refuses a second check while one runs and sends nothing when blocked at the start', async () => {
    const { client, sent, hold, release } = recorder();
    hold.on = true;
    const first = runFlowCheck(client, () => true);
    await Promise.resolve();
    expect(await runFlowCheck(client, () => true)).toEqual({ ok: false, error: null, blocked: true });
    hold.on = false;
    release();
    await first;
    expect(sent.filter((line) => line.startsWith('SAVE'))).toHaveLength(1);
    const blocked = recorder();
    await runFlowCheck(blocked.client, () => false);
    expect(blocked.sent).toEqual([]);
  });
});
