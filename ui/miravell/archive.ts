// A printer's recordings for the review page: the Quorvane service's list,
// else the timelapse files, as entries with their recording identities.
import { isObj } from '../services/printers/moonraker/fields';
import { materialFromFilename, type MaterialHint } from '../services/recordings/material';
import { readQuorvaneRecordings, recordingTitle, recordingVideoPath, type QuorvaneRecording, type TimelapseState } from '../services/recordings/quorvane';
import { groupTimelapseFiles, timelapseFileUrl, timelapseFilesOf, type TimelapseRecording } from '../services/recordings/timelapse';
import type { Source } from '../services/recordings/review';

export interface ArchiveEntry {
  source: Source;
  path: string | null;
  dateMs: number;
  bytes: number;
  state: TimelapseState;
  recording?: QuorvaneRecording;
  material?: MaterialHint | null;
}

export type ArchiveResult = { kind: 'ok'; entries: ArchiveEntry[] } | { kind: 'unauthorized' } | { kind: 'forbidden' } | { kind: 'unsupported' } | { kind: 'unavailable' };

export const ARCHIVE_LIMIT_MS = 15_000;

export type FetchPath = (path: string, init?: RequestInit) => Promise<Response>;

/** The identity of a timelapse video for labelling. */
export function timelapseSource(printerId: string, recording: TimelapseRecording): Source {
  const id = recording.videoPath ?? recording.base;
  return { kind: 'moonraker', printerId, recordingId: id, version: `${recording.modified}:${recording.size}`, title: id, sha256: null };
}

/** The identity of a Quorvane recording for labelling. */
export function quorvaneSource(printerId: string, recording: QuorvaneRecording, language: string): Source {
  return { kind: 'quorvane', printerId, recordingId: recording.id, version: String(recording.timelapseBytes), title: recordingTitle(recording, language), sha256: null };
}

async function readTimelapseArchive(fetchPath: FetchPath, printerId: string, signal: AbortSignal): Promise<ArchiveResult> {
  const response = await fetchPath('/server/files/list?root=timelapse', { signal });
  if (response.status === 401) return { kind: 'unauthorized' };
  if (response.status === 403) return { kind: 'forbidden' };
  if (response.status === 404) return { kind: 'unsupported' };
  if (!response.ok) return { kind: 'unavailable' };
  const body: unknown = await response.json();
  if (!isObj(body) || !Array.isArray(body.result)) return { kind: 'unavailable' };
  const entries = groupTimelapseFiles(timelapseFilesOf(body.result)).map((recording): ArchiveEntry => ({
    source: timelapseSource(printerId, recording),
    path: recording.videoPath ? timelapseFileUrl(recording.videoPath) : null,
    dateMs: recording.modified * 1000,
    bytes: recording.size,
    state: recording.videoPath ? 'ready' : 'not_rendered',
    material: recording.gcodeName ? materialFromFilename(recording.gcodeName) : null,
  }));
  return { kind: 'ok', entries };
}

/** Reads the archive within 15 s; every request is aborted at the limit. */
export async function readArchive(fetchPath: FetchPath, printerId: string, language: string, outer?: AbortSignal): Promise<ArchiveResult> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), ARCHIVE_LIMIT_MS);
  const forward = () => controller.abort();
  outer?.addEventListener('abort', forward);
  try {
    const { result, status } = await readQuorvaneRecordings(fetchPath, controller.signal);
    if (status === 401) return { kind: 'unauthorized' };
    if (result.kind === 'ok') {
      const entries = result.entries.map((recording): ArchiveEntry => ({
        source: quorvaneSource(printerId, recording, language),
        path: recording.timelapse === 'ready' ? recordingVideoPath(recording.id) : null,
        dateMs: recording.startedMs,
        bytes: recording.timelapseBytes,
        state: recording.timelapse,
        recording,
      }));
      return { kind: 'ok', entries };
    }
    if (result.kind === 'forbidden') return { kind: 'forbidden' };
    if (result.kind === 'unavailable') return { kind: 'unavailable' };
    return await readTimelapseArchive(fetchPath, printerId, controller.signal);
  } catch {
    return { kind: 'unavailable' };
  } finally {
    clearTimeout(timer);
    outer?.removeEventListener('abort', forward);
  }
}

/** A hub printer that cannot be read while the VPN is down is offered a connect. */
export const offersVpnConnect = (hubPrinter: boolean, vpnConnected: boolean, result: ArchiveResult | null) => hubPrinter && !vpnConnected && result?.kind === 'unavailable';
