// Guesses of the printed material, from slicer metadata or from a file name.
export interface MaterialHint {
  value: string;
  source: 'metadata' | 'filename';
}

// Control characters: U+0000..U+001F and U+007F..U+009F.
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;

/** "PLA;PLA;PETG" → "PLA + PETG". */
export function materialFromMetadata(filamentType: unknown): MaterialHint | null {
  if (typeof filamentType !== 'string' || filamentType.length > 256) return null;
  const pieces = [
    ...new Set(
      filamentType
        .split(';')
        .map((piece) => piece.trim())
        .filter(Boolean),
    ),
  ];
  const value = pieces.join(' + ');
  if (!value || value.length > 128 || CONTROL.test(value)) return null;
  return { value, source: 'metadata' };
}

const MATERIAL = /^(?:PLA|PETG|PET|ABS|ASA|TPU|TPE|PVA|HIPS|PP|PC|PEEK|PEKK|PEI|PPSU|PPS|PA(?:6|12|66)?)(?:-(?:CF|GF|MF)(?:\d{1,2})?)?$/i;

/** The one material named in a file name such as "gear_PETG-CF12_0.2mm.gcode", else none. */
export function materialFromFilename(name: string): MaterialHint | null {
  const last = name.slice(Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
  const stem = last.replace(/\.(?:gcode|bgcode|mp4|mkv|webm)$/i, '');
  const found = [
    ...new Set(
      stem
        .split('_')
        .filter((piece) => MATERIAL.test(piece))
        .map((piece) => piece.toUpperCase()),
    ),
  ];
  return found.length === 1 ? { value: found[0]!, source: 'filename' } : null;
}

export interface HintRecording {
  gcodeFilename: string;
  historyJobId?: string;
  historyStartTime?: number;
}

const JOB_CHECK_MS = 5000;

/**
 * The material of a Quorvane recording: the history job's slicer metadata
 * when the job still matches the recording, else its file name's hint.
 * `getJob` answers the `result` of a Moonraker GET, or throws.
 */
export async function recordingMaterialHint(recording: HintRecording, getJob: (path: string, signal: AbortSignal) => Promise<unknown>): Promise<MaterialHint | null> {
  const fromName = materialFromFilename(recording.gcodeFilename);
  const { historyJobId, historyStartTime } = recording;
  if (historyJobId === undefined || historyStartTime === undefined) return fromName;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), JOB_CHECK_MS);
  try {
    const result = await getJob(`/server/history/job?uid=${encodeURIComponent(historyJobId)}`, controller.signal);
    const job = typeof result === 'object' && result !== null ? (result as { job?: unknown }).job : undefined;
    if (typeof job !== 'object' || job === null) return fromName;
    const { job_id, start_time, filename, metadata } = job as Record<string, unknown>;
    const matches = job_id === historyJobId && typeof start_time === 'number' && Math.abs(start_time - historyStartTime) <= 0.001 && filename === recording.gcodeFilename;
    if (!matches) return fromName;
    const filamentType = typeof metadata === 'object' && metadata !== null ? (metadata as Record<string, unknown>).filament_type : undefined;
    return materialFromMetadata(filamentType) ?? fromName;
  } catch {
    return fromName;
  } finally {
    clearTimeout(timer);
  }
}
