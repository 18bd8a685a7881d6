// The dock's reads beside the facts poll: recent jobs, the console after a
// fault, file thumbnails, the job's material and the hub's material presets.
import { useEffect, useReducer, useRef, useState } from 'react';
import type { PrinterRecord } from '../../services/printers/printerRecord';
import { gcodeFilePath } from '../../services/gcode/toolpath/remote';
import { printerTarget } from '../../services/printers/endpoint';
import { listPlastics, type MaterialPreset } from '../../services/production/inventoryApi';
import { readConsoleTail, readImage, readRecentJobs, readThumbnailPath, type PrinterTokens } from '../../services/printers/printerCommands';
import { logger } from '../../framework/logger';
import { historyCache } from '../actionStores';
import type { HistoryJob } from '../dockModel';
import { printerTokens, readFileMaterial } from '../printerIo';

export type ConsoleLine = { time: number; message: string; isError: boolean };

function useTokens(record: PrinterRecord | null, token: string | null): PrinterTokens | null {
  const latest = useRef(token);
  latest.current = token;
  return record ? printerTokens(record, () => latest.current) : null;
}

/** The printer's recent jobs from the run's history cache, read through it while `enabled`. */
export function useRecentJobs(record: PrinterRecord | null, token: string | null, enabled: boolean): HistoryJob[] | null {
  const tokens = useTokens(record, token);
  const [, changed] = useReducer((n: number) => n + 1, 0);
  useEffect(() => historyCache.subscribe(changed), []);
  const id = record ? String(record.id) : null;
  const cached = id ? historyCache.get(id) : null;
  const latest = useRef({ record, tokens });
  latest.current = { record, tokens };
  useEffect(() => {
    const { record: now, tokens: auth } = latest.current;
    const target = now ? printerTarget(now) : null;
    if (!id || !enabled || cached || !target || !auth) return;
    void historyCache.read(id, () => readRecentJobs(target, auth)).then(changed, changed);
  }, [id, enabled, cached]);
  return cached?.jobs ?? null;
}

/** The last console lines, read once each time the printer enters a fault; null until read. */
export function useConsoleTail(record: PrinterRecord | null, token: string | null, isFault: boolean): ConsoleLine[] | null {
  const tokens = useTokens(record, token);
  const id = record ? String(record.id) : null;
  const [lines, setLines] = useState<{ id: string; lines: ConsoleLine[] } | null>(null);
  const latest = useRef({ record, tokens });
  latest.current = { record, tokens };
  useEffect(() => {
    const { record: now, tokens: auth } = latest.current;
    const target = now ? printerTarget(now) : null;
    if (!id || !isFault || !target || !auth) return undefined;
    let live = true;
    void readConsoleTail(target, auth).then((read) => {
      if (live) setLines({ id, lines: read ?? [] });
    });
    return () => {
      live = false;
    };
  }, [id, isFault]);
  return lines && lines.id === id ? lines.lines : null;
}

const THUMBNAIL_LIMIT = 48;
const thumbnails = new Map<string, string | null>();

function keepThumbnail(key: string, url: string | null) {
  thumbnails.set(key, url);
  while (thumbnails.size > THUMBNAIL_LIMIT) {
    const [oldest, image] = thumbnails.entries().next().value as [string, string | null];
    thumbnails.delete(oldest);
    if (image) URL.revokeObjectURL(image);
  }
}

/** A file's thumbnail as an image address (null: none), cached for the run per printer and file. */
export function useThumbnail(record: PrinterRecord | null, token: string | null, filename: string | null, enabled: boolean): string | null | undefined {
  const tokens = useTokens(record, token);
  const key = record && filename ? `${record.id}|${filename}` : null;
  const [, redraw] = useState(0);
  const latest = useRef({ record, tokens });
  latest.current = { record, tokens };
  useEffect(() => {
    const { record: now, tokens: auth } = latest.current;
    const target = now ? printerTarget(now) : null;
    if (!key || !enabled || thumbnails.has(key) || !target || !auth || !filename) return undefined;
    let live = true;
    void (async () => {
      const path = await readThumbnailPath(target, filename, auth);
      if (path === undefined) return;
      const dir = filename.includes('/') ? filename.slice(0, filename.lastIndexOf('/') + 1) : '';
      const image = path === null ? undefined : await readImage(target, gcodeFilePath(`${dir}${path}`), auth);
      if (path !== null && image === undefined) return;
      keepThumbnail(key, image ? URL.createObjectURL(image) : null);
      if (live) redraw((n) => n + 1);
    })();
    return () => {
      live = false;
    };
  }, [key, enabled, filename]);
  return key && thumbnails.has(key) ? thumbnails.get(key) : undefined;
}

/** The job file's material, read once per file name; shown only while the file is still the one printing. */
export function useFileMaterial(record: PrinterRecord | null, token: string | null, filename: string | null): string | null {
  const tokens = useTokens(record, token);
  const [read, setRead] = useState<{ filename: string; material: string | null } | null>(null);
  const latest = useRef({ record, tokens });
  latest.current = { record, tokens };
  useEffect(() => {
    const { record: now, tokens: auth } = latest.current;
    if (!filename || !now || !auth) return undefined;
    const abort = new AbortController();
    void readFileMaterial(now, auth, filename, abort.signal).then((material) => {
      if (!abort.signal.aborted) setRead({ filename, material });
    });
    return () => abort.abort();
  }, [filename, record?.id]);
  return read && read.filename === filename ? read.material : null;
}

let presets: Promise<MaterialPreset[]> | null = null;

/** The first three distinct materials of the hub's presets, read once per run. */
export function useMaterialPresets(token: string | null, enabled: boolean): MaterialPreset[] {
  const [list, setList] = useState<MaterialPreset[]>([]);
  useEffect(() => {
    if (!enabled || !token) return undefined;
    let live = true;
    presets ??= listPlastics(token).catch((error: unknown) => {
      logger.debug('[workshop] пресеты материалов не получены:', error);
      return [];
    });
    void presets.then((all) => {
      if (!live) return;
      const seen = new Set<string>();
      setList(all.filter((p) => typeof p.material === 'string' && !seen.has(p.material) && seen.add(p.material)).slice(0, 3));
    });
    return () => {
      live = false;
    };
  }, [token, enabled]);
  return list;
}
