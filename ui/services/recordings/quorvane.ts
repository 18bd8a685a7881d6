// Recordings of the printer-side Quorvane service: the list answer read into
// typed recordings, their titles, video paths and cooling-cut texts.
import { isObj, type Obj } from '../printers/moonraker/fields';
import { readText } from '../hub/boundedBody';

export type RecordingOutcome = 'recording' | 'complete' | 'cancelled' | 'error' | 'unknown';
export type TimelapseState = 'ready' | 'recording' | 'not_rendered' | 'no_frames';

export interface CoolingCut {
  by: 'cancel' | 'skip';
  step?: number;
  bedTemp?: number;
  bedTarget?: number;
}

export interface QuorvaneRecording {
  id: string;
  startedMs: number;
  timelapseBytes: number;
  gcodeFilename: string;
  outcome: RecordingOutcome;
  timelapse: TimelapseState;
  historyJobId?: string;
  historyStartTime?: number;
  coolingCut?: CoolingCut;
}

export type RecordingsResult = { kind: 'ok'; entries: QuorvaneRecording[] } | { kind: 'forbidden' } | { kind: 'unsupported' } | { kind: 'unavailable'; detail: string };

const OUTCOMES: readonly RecordingOutcome[] = ['recording', 'complete', 'cancelled', 'error'];
const STATES: readonly TimelapseState[] = ['ready', 'recording', 'not_rendered', 'no_frames'];
const DETAIL_LIMIT = 300;

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

function coolingCutOf(value: unknown): CoolingCut | undefined {
  if (!isObj(value) || (value.by !== 'cancel' && value.by !== 'skip')) return undefined;
  const cut: CoolingCut = { by: value.by };
  if (finite(value.step)) cut.step = value.step;
  if (finite(value.bed_temp)) cut.bedTemp = value.bed_temp;
  if (finite(value.bed_target)) cut.bedTarget = value.bed_target;
  return cut;
}

function recordingOf(item: Obj): QuorvaneRecording | null {
  if (typeof item.id !== 'string' || !item.id || !finite(item.started_ms)) return null;
  const outcome = OUTCOMES.find((value) => value === item.outcome) ?? 'unknown';
  const timelapseBytes = finite(item.timelapse_bytes) ? item.timelapse_bytes : 0;
  const timelapse =
    STATES.find((value) => value === item.timelapse) ??
    (timelapseBytes > 0 ? 'ready' : outcome === 'recording' ? 'recording' : finite(item.frames) && item.frames > 0 ? 'not_rendered' : 'no_frames');
  const recording: QuorvaneRecording = {
    id: item.id,
    startedMs: item.started_ms,
    timelapseBytes,
    gcodeFilename: typeof item.gcode_filename === 'string' ? item.gcode_filename : '',
    outcome,
    timelapse,
  };
  const jobId = item.history_job_id;
  if (typeof jobId === 'string' && jobId.length >= 1 && jobId.length <= 128 && finite(item.history_start_time)) {
    recording.historyJobId = jobId;
    recording.historyStartTime = item.history_start_time;
  }
  if (outcome === 'complete') {
    const cut = coolingCutOf(item.cooling_cut);
    if (cut) recording.coolingCut = cut;
  }
  return recording;
}

/** The list result of a `/quorvane/recordings` answer (status and body text). */
export function recordingsResultOf(status: number, body: string): RecordingsResult {
  if (status === 403) return { kind: 'forbidden' };
  if (status === 404) return { kind: 'unsupported' };
  if (status < 200 || status > 299) return { kind: 'unavailable', detail: `HTTP ${status}` };
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return { kind: 'unavailable', detail: body.slice(0, DETAIL_LIMIT) };
  }
  if (!Array.isArray(parsed)) return { kind: 'unavailable', detail: body.slice(0, DETAIL_LIMIT) };
  const entries = parsed
    .filter(isObj)
    .map(recordingOf)
    .filter((item): item is QuorvaneRecording => item !== null);
  return { kind: 'ok', entries };
}

export interface RecordingsRead {
  result: RecordingsResult;
  /** HTTP status of the answer, null after a network failure. */
  status: number | null;
}

/** GET `/quorvane/recordings` through a client's fetch. */
export async function readQuorvaneRecordings(fetchPath: (path: string, init?: RequestInit) => Promise<Response>, signal?: AbortSignal): Promise<RecordingsRead> {
  let response: Response;
  try {
    response = await fetchPath('/quorvane/recordings', { signal });
  } catch (failure) {
    return { result: { kind: 'unavailable', detail: failure instanceof Error ? failure.message : String(failure) }, status: null };
  }
  if (!response.ok) return { result: recordingsResultOf(response.status, ''), status: response.status };
  const body = await readText(response);
  return { result: recordingsResultOf(response.status, body), status: response.status };
}

export const recordingVideoPath = (id: string) => `/quorvane/recordings/${encodeURIComponent(id)}/timelapse.mp4`;

/** The recording's G-code file name, else its start as a local date and time. */
export function recordingTitle(recording: QuorvaneRecording, language: string): string {
  return recording.gcodeFilename || new Date(recording.startedMs).toLocaleString(language);
}

export type Translate = (key: string, args?: Record<string, unknown>) => string;

/** "Cooling ended early · step 2 · bed 49 °C of 50 °C". */
export function coolingCutText(cut: CoolingCut, t: Translate): string {
  const pieces = [t(cut.by === 'skip' ? 'pp.coolingCut.skip' : 'pp.coolingCut.cancel')];
  if (cut.step !== undefined) pieces.push(t('pp.coolingCut.step', { step: Math.round(cut.step) }));
  if (cut.bedTemp !== undefined && cut.bedTarget !== undefined) {
    pieces.push(t('pp.coolingCut.bed', { temp: Math.round(cut.bedTemp), target: Math.round(cut.bedTarget) }));
  } else if (cut.bedTemp !== undefined) {
    pieces.push(t('pp.coolingCut.bedTemp', { temp: Math.round(cut.bedTemp) }));
  } else if (cut.bedTarget !== undefined) {
    pieces.push(t('pp.coolingCut.bedTarget', { target: Math.round(cut.bedTarget) }));
  }
  return pieces.join(' · ');
}
