// Timelapse files of the Moonraker timelapse plugin: the listed files, their
// grouping into recordings (video + preview per base name) and the pairing of
// recordings with print-history jobs.
import { isObj, num } from '../printers/moonraker/fields';
import { stripGcodeExtension } from '../gcode/fileName';
import { encodeFilePath } from '../gcode/toolpath/remote';

export interface TimelapseFile {
  path: string;
  size: number;
  modified: number;
}

export interface TimelapseRecording {
  base: string;
  videoPath: string | null;
  posterPath: string | null;
  gcodeName: string | null;
  size: number;
  modified: number;
}

export interface PairableJob {
  jobId: string;
  filename: string;
  startTime: number;
  endTime: number | null;
}

/** Files of a `/server/files/list?root=timelapse` result; items without a path or name are dropped. */
export function timelapseFilesOf(result: unknown): TimelapseFile[] {
  if (!Array.isArray(result)) return [];
  const files: TimelapseFile[] = [];
  for (const item of result) {
    if (!isObj(item)) continue;
    const path = typeof item.path === 'string' && item.path ? item.path : typeof item.filename === 'string' && item.filename ? item.filename : null;
    if (path === null) continue;
    files.push({ path, size: num(item.size, 0), modified: num(item.modified, 0) });
  }
  return files;
}

const GCODE_NAME = /^timelapse_(.+)_\d{8}_\d{4}$/;

/** Groups files by base name: an ".mp4" is the video, anything else the preview. Newest first. */
export function groupTimelapseFiles(files: readonly TimelapseFile[]): TimelapseRecording[] {
  const groups = new Map<string, { video: TimelapseFile | null; poster: TimelapseFile | null }>();
  for (const file of files) {
    const name = file.path.slice(file.path.lastIndexOf('/') + 1);
    const dot = name.lastIndexOf('.');
    const base = dot > 0 ? name.slice(0, dot) : name;
    const extension = dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
    const group = groups.get(base) ?? { video: null, poster: null };
    if (extension === 'mp4') group.video = file;
    else group.poster = file;
    groups.set(base, group);
  }
  const recordings = [...groups].map(([base, { video, poster }]): TimelapseRecording => {
    const measured = (video ?? poster)!;
    return {
      base,
      videoPath: video?.path ?? null,
      posterPath: poster?.path ?? null,
      gcodeName: GCODE_NAME.exec(base)?.[1] ?? null,
      size: measured.size,
      modified: measured.modified,
    };
  });
  return recordings.sort((a, b) => b.modified - a.modified);
}

/** "/server/files/timelapse/" + the path, each part URI-encoded. */
export const timelapseFileUrl = (path: string) => `/server/files/timelapse/${encodeFilePath(path)}`;

// A recording made before its job ended ranks behind every one made after.
const EARLY_PENALTY = 315_360_000;

export interface Pairing<J extends PairableJob> {
  jobByBase: Map<string, J>;
  recordingByJobId: Map<string, TimelapseRecording>;
}

/**
 * Pairs recordings with the history jobs of the same G-code name. A job's
 * file name loses its G-code extension so that "cube.gcode" meets the
 * recording of "cube".
 */
export function pairRecordingsWithJobs<J extends PairableJob>(recordings: readonly TimelapseRecording[], jobs: readonly J[]): Pairing<J> {
  const jobsByName = new Map<string, J[]>();
  for (const job of jobs) {
    const name = stripGcodeExtension(job.filename.slice(job.filename.lastIndexOf('/') + 1)).toLowerCase();
    jobsByName.set(name, [...(jobsByName.get(name) ?? []), job]);
  }
  const recordingsByName = new Map<string, TimelapseRecording[]>();
  for (const recording of recordings) {
    if (recording.gcodeName === null) continue;
    const name = recording.gcodeName.toLowerCase();
    recordingsByName.set(name, [...(recordingsByName.get(name) ?? []), recording]);
  }
  const jobByBase = new Map<string, J>();
  const recordingByJobId = new Map<string, TimelapseRecording>();
  for (const [name, named] of recordingsByName) {
    const free = [...(jobsByName.get(name) ?? [])];
    for (const recording of [...named].sort((a, b) => a.modified - b.modified)) {
      if (free.length === 0) break;
      let best = 0;
      let bestDistance = Infinity;
      free.forEach((job, index) => {
        const t = job.endTime ?? job.startTime;
        const distance = recording.modified >= t ? recording.modified - t : EARLY_PENALTY + (t - recording.modified);
        if (distance < bestDistance) {
          bestDistance = distance;
          best = index;
        }
      });
      const [job] = free.splice(best, 1);
      jobByBase.set(recording.base, job!);
      recordingByJobId.set(job!.jobId, recording);
    }
  }
  return { jobByBase, recordingByJobId };
}
