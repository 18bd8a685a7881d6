// The nozzle panel's status line and the guarded 5 mm flow check.
export type PositionState = 'uncalibrated' | 'waiting' | 'ready' | 'moving' | 'estimated' | 'outside' | 'inactive' | 'unavailable';
export type TrackerState = 'idle' | 'tracking' | 'lost' | 'unavailable';

export interface StatusInputs {
  stageConnected: boolean;
  canControl: boolean;
  position: PositionState;
  aspectMismatch: boolean;
  tracker: TrackerState;
  /** The tracker follows the nozzle and confirms the projected point. */
  confirmed: boolean;
  printing: boolean;
  canExtrude: boolean | null;
  feedConditions: boolean;
}

const POSITION_KEYS: Partial<Record<PositionState, string>> = {
  uncalibrated: 'webcam.nozzleUncalibrated',
  inactive: 'webcam.nozzleInactive',
  estimated: 'webcam.nozzleEstimated',
  outside: 'webcam.nozzleOutsideCalibration',
  unavailable: 'webcam.nozzlePositionUnavailable',
  moving: 'webcam.nozzleWaitStill',
  waiting: 'webcam.nozzleWaitStill',
};

/** The first status text that applies. */
export function nozzleStatusKey(inputs: StatusInputs): string {
  if (!inputs.stageConnected) return 'webcam.cameraUnavailable';
  if (!inputs.canControl) return 'pp.klipperNotReady';
  const position = POSITION_KEYS[inputs.position];
  if (position) return position;
  if (inputs.aspectMismatch) return 'webcam.nozzleCameraMismatch';
  if (inputs.tracker === 'unavailable') return 'webcam.nozzleUnavailable';
  if (!inputs.confirmed) return 'webcam.nozzleImagePending';
  if (inputs.printing) return 'pp.lockedDuringPrint';
  if (inputs.canExtrude === false) return 'webcam.nozzleCold';
  if (inputs.canExtrude === null) return 'pp.extrusionStatusPending';
  return inputs.feedConditions ? 'webcam.nozzleReady' : 'webcam.nozzleHeatTarget';
}

export interface FlowCheckClient {
  sendGcode(script: string): Promise<{ success: true } | { success: true; data: unknown } | { success: false; error: string }>;
}

export const FLOW_CHECK_STATE = 'hub_camera_probe';
export const FLOW_CHECK_LINES = ['M83', 'M220 S100', 'M221 S100', 'G1 E5 F60', 'M400'];
export const FEED_BLOCKED = 'webcam.nozzleFeedBlocked';

export type FlowCheckResult = { ok: true } | { ok: false; error: string | null; blocked?: true };

const running = new WeakSet<object>();

/**
 * Feeds 5 mm inside a saved G-code state. `stillAllowed` is asked before the
 * check (with a fresh status) and again before the feed lines; the state is
 * restored whenever the save succeeded. One check per client at a time.
 */
export async function runFlowCheck(client: FlowCheckClient, stillAllowed: () => Promise<boolean> | boolean): Promise<FlowCheckResult> {
  if (running.has(client)) return { ok: false, error: null, blocked: true };
  running.add(client);
  try {
    if (!(await stillAllowed())) return { ok: false, error: null, blocked: true };
    const saved = await client.sendGcode(`SAVE_GCODE_STATE NAME=${FLOW_CHECK_STATE}`);
    if (!saved.success) return { ok: false, error: saved.error || null };
    let result: FlowCheckResult = { ok: true };
    if (!(await stillAllowed())) result = { ok: false, error: null, blocked: true };
    else {
      const fed = await client.sendGcode(FLOW_CHECK_LINES.join('\n'));
      if (!fed.success) result = { ok: false, error: fed.error || null };
    }
    const restored = await client.sendGcode(`RESTORE_GCODE_STATE NAME=${FLOW_CHECK_STATE}`);
    if (!restored.success && result.ok) result = { ok: false, error: restored.error || null };
    return result;
  } finally {
    running.delete(client);
  }
}
