// Rules of the camera stage and the webcam tab: transport order and stored
// preference, background retry delays, the quality ladder, the picture's aspect,
// the stored built-in view, the camera dialog checks and the Z unlock.
import type { Webcam } from '../../services/printers/moonraker/klipperObjects';
import { readStatus } from '../../services/printers/status';
import type { CameraEntry, CameraView } from './cameraList';
import type { MseStats } from './streamTransports';
import { DEFAULT_VIEW } from './cameraList';

export type Transport = 'webrtc' | 'mse' | 'mjpeg';
export type LiveTransport = Exclude<Transport, 'mjpeg'>;

/** Addresses of the VPN range 100.64.0.0/10. */
export function inVpnRange(host: string): boolean {
  const parts = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(host);
  if (!parts) return false;
  const [a, b] = [Number(parts[1]), Number(parts[2])];
  return a === 100 && b >= 64 && b <= 127;
}

export const transportOrder = (host: string): Transport[] => (inVpnRange(host) ? ['mse', 'mjpeg'] : ['webrtc', 'mse', 'mjpeg']);

export const transportPreferenceKey = (host: string): string => `kelvora:webcam:transport:${host}`;

export const asTransportPreference = (raw: string | null): LiveTransport | null => (raw === 'webrtc' || raw === 'mse' ? raw : null);

/** The order of the first attempt: from the stored preference on, else from the first transport. */
export function firstAttemptOrder(order: readonly Transport[], preference: LiveTransport | null): Transport[] {
  const at = preference ? order.indexOf(preference) : -1;
  return at > 0 ? order.slice(at) : [...order];
}

/** Background retries while on MJPEG: 10, 20, 40, then 60 s from then on. */
export const RETRY_DELAYS_MS = [10_000, 20_000, 40_000, 60_000];
export const retryDelayMs = (attempt: number): number => RETRY_DELAYS_MS[Math.min(attempt, RETRY_DELAYS_MS.length - 1)]!;
/** A connection that lasted this long resets the backoff when it fails. */
export const LONG_CONNECTION_MS = 60_000;

export const START_DELAY_MS = 50;
export const MAX_FRAME_ERRORS = 3;

// Quality ladder ------------------------------------------------------------

export const LADDER_STREAMS = ['camera1_remote_low', 'camera1_remote_medium', 'camera1_remote_high'] as const;
export const STREAM_LIST_TIMEOUT_MS = 1500;
export const LADDER_COOLDOWN_MS = 120_000;
export const LADDER_UP_AFTER_MS = 30_000;

export interface Ladder {
  rungs: string[];
  index: number;
}

/** The ladder offered by the camera server's stream list, or null for the default stream. */
export function ladderFromStreams(streams: unknown): Ladder | null {
  if (!streams || typeof streams !== 'object') return null;
  const offered = LADDER_STREAMS.filter((name) => name in streams);
  if (!offered.includes('camera1_remote_low') || !offered.includes('camera1_remote_medium')) return null;
  return { rungs: offered, index: offered.indexOf('camera1_remote_medium') };
}

export type PlaybackSample = MseStats;

export interface LadderJudge {
  badInRow: number;
  goodMs: number;
  coolUntil: number;
}

export const FRESH_JUDGE: LadderJudge = { badInRow: 0, goodMs: 0, coolUntil: 0 };

/** Judges one playback sample: the new counters and whether to step down or up. */
export function judgeSample(judge: LadderJudge, ladder: Ladder, sample: PlaybackSample, now: number): { judge: LadderJudge; step: -1 | 0 | 1 } {
  if (sample.elapsedMs < 500 || sample.elapsedMs > 2500 || sample.hidden) return { judge: { ...judge, badInRow: 0, goodMs: 0 }, step: 0 };
  const fps = ((sample.frames - sample.droppedFrames) * 1000) / sample.elapsedMs;
  const bad = !sample.receivedData || sample.queueDepth >= 8 || sample.catchups > 0 || (sample.frames >= 10 && sample.droppedFrames > sample.frames * 0.1) || fps < 8;
  if (bad) {
    const badInRow = judge.badInRow + 1;
    if (badInRow >= 2 && ladder.index > 0) return { judge: { badInRow: 0, goodMs: 0, coolUntil: now + LADDER_COOLDOWN_MS }, step: -1 };
    return { judge: { ...judge, badInRow, goodMs: 0 }, step: 0 };
  }
  const goodMs = fps >= 10 ? judge.goodMs + sample.elapsedMs : judge.goodMs;
  if (goodMs >= LADDER_UP_AFTER_MS && now >= judge.coolUntil && ladder.index < ladder.rungs.length - 1) return { judge: { ...judge, badInRow: 0, goodMs: 0 }, step: 1 };
  return { judge: { ...judge, badInRow: 0, goodMs }, step: 0 };
}

// Picture and view ----------------------------------------------------------

/** Width over height of the picture as shown: the media's own ratio, else 16:9, swapped when turned sideways. */
export function stageAspect(media: { width: number; height: number } | null, rotation: number): number {
  const ratio = media && media.width > 0 && media.height > 0 ? media.width / media.height : 16 / 9;
  return rotation === 90 || rotation === 270 ? 1 / ratio : ratio;
}

/** The stored built-in view; unreadable text gives the default. */
export function parseBuiltinView(raw: string | null): CameraView {
  if (raw === null) return DEFAULT_VIEW;
  try {
    const value = JSON.parse(raw) as Partial<Record<keyof CameraView, unknown>> | null;
    if (!value || typeof value !== 'object') return DEFAULT_VIEW;
    const rotation = [0, 90, 180, 270].includes(value.rotation as number) ? (value.rotation as number) : 0;
    return { flipHorizontal: value.flipHorizontal === true, flipVertical: value.flipVertical === true, rotation, fit: value.fit === 'cover' ? 'cover' : 'contain' };
  } catch {
    return DEFAULT_VIEW;
  }
}

/** The header's name and source label of a camera, and its service in the list. */
export const stageCameraName = (camera: CameraEntry): string => (camera.kind === 'builtin' ? 'camera1' : camera.config.name);
export const cameraServiceLabel = (camera: CameraEntry): string => (camera.kind === 'builtin' ? 'go2rtc' : camera.config.service || 'webcam');

// Camera dialog -------------------------------------------------------------

export const CAMERA_SERVICES = ['mjpegstreamer', 'mjpegstreamer-adaptive', 'uv4l-mjpeg', 'ipstream', 'hlsstream', 'webrtc-camerastreamer', 'webrtc-go2rtc'] as const;

export interface CameraForm {
  name: string;
  service: string;
  streamUrl: string;
  snapshotUrl: string;
  targetFps: string;
  rotation: number;
  flipHorizontal: boolean;
  flipVertical: boolean;
}

export const emptyCameraForm = (): CameraForm => ({
  name: '',
  service: 'mjpegstreamer-adaptive',
  streamUrl: '',
  snapshotUrl: '',
  targetFps: '15',
  rotation: 0,
  flipHorizontal: false,
  flipVertical: false,
});

export const formOfWebcam = (webcam: Webcam): CameraForm => ({
  name: webcam.name,
  service: webcam.service,
  streamUrl: webcam.streamUrl,
  snapshotUrl: webcam.snapshotUrl,
  targetFps: String(webcam.targetFps),
  rotation: webcam.rotation,
  flipHorizontal: webcam.flipHorizontal,
  flipVertical: webcam.flipVertical,
});

/** The first failed check's text key, or null when the form can be saved. */
export function cameraFormError(form: CameraForm, existingNames: readonly string[], editing: boolean): string | null {
  const name = form.name.trim();
  if (!name) return 'webcam.nameRequired';
  if (!editing && existingNames.includes(name)) return 'webcam.nameTaken';
  if (!form.streamUrl.trim() && !form.snapshotUrl.trim()) return 'webcam.urlRequired';
  return null;
}

export function webcamOfForm(form: CameraForm, base: Webcam | null): Webcam {
  const fps = Number(form.targetFps);
  return {
    location: 'printer',
    aspectRatio: '4:3',
    enabled: true,
    ...base,
    name: form.name.trim(),
    service: form.service,
    streamUrl: form.streamUrl.trim(),
    snapshotUrl: form.snapshotUrl.trim(),
    targetFps: form.targetFps.trim() !== '' && Number.isFinite(fps) ? fps : 0,
    rotation: form.rotation,
    flipHorizontal: form.flipHorizontal,
    flipVertical: form.flipVertical,
  };
}

// Axes overlay and the Z unlock -----------------------------------------------

export const AXES_STEPS = [0.1, 1, 10, 50] as const;
export const AXES_DEFAULT_STEP = 1;
export const UNLOCKED_MAX_STEP = 10;
export const UNLOCKED_Z_SPEED = 300;

/** The steps offered, and the chosen one capped to them, while Z is unlocked without homing. */
export function allowedSteps(unlocked: boolean): number[] {
  return AXES_STEPS.filter((step) => !unlocked || step <= UNLOCKED_MAX_STEP);
}
export const cappedStep = (step: number, unlocked: boolean): number => Math.min(step, Math.max(...allowedSteps(unlocked)));

export const axesZSpeed = (unlocked: boolean, zSpeed: number): number => (unlocked ? UNLOCKED_Z_SPEED : zSpeed);

export const ZUNLOCK_HELP_PATH = '/printer/gcode/help';
export const ZUNLOCK_LIMITS_PATH = '/printer/objects/query?toolhead=axis_minimum,axis_maximum';

export type ZUnlockCheck = { state: 'unsupported' } | { state: 'noLimits' } | { state: 'ready'; zMin: number; zMax: number };

const resultOf = (answer: unknown): Record<string, unknown> | null => {
  if (!answer || typeof answer !== 'object') return null;
  const result = (answer as { result?: unknown }).result;
  return result && typeof result === 'object' ? (result as Record<string, unknown>) : (answer as Record<string, unknown>);
};

/** Judges the help and limits answers (null for a failed read). */
export function judgeZUnlock(help: unknown, limits: unknown): ZUnlockCheck {
  const commands = resultOf(help);
  if (commands && !('SET_KINEMATIC_POSITION' in commands)) return { state: 'unsupported' };
  const toolhead = readStatus(resultOf(limits)?.status).toolhead;
  const zMin = toolhead?.axisMinimum?.[2];
  const zMax = toolhead?.axisMaximum?.[2];
  if (!commands || zMin === undefined || zMax === undefined || zMax <= zMin) return { state: 'noLimits' };
  return { state: 'ready', zMin, zMax };
}

/** The height the printer is told it stands at: the top when the bed moves, the bottom when the toolhead does. */
export const unlockHeight = (check: { zMin: number; zMax: number }, part: 'bed' | 'toolhead'): number => (part === 'bed' ? check.zMax : check.zMin);

/** Whether a homing of these axes (none = all) runs an unhomed Z to its endstop. */
export const homingNeedsConfirm = (axes: readonly string[], zHomed: boolean): boolean => !zHomed && (axes.length === 0 || axes.includes('z'));
