// The application's self-update through the framework's updater: one check,
// then download and install with progress, then a restart.
import { Channel, invoke } from '../../framework';
import { logger } from '../../framework/logger';

export interface Update {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string;
}

export interface UpdateProgress {
  downloaded: number;
  total: number | null;
}

type UpdaterEvent = { event: 'Started'; data: { contentLength: number | null } } | { event: 'Progress'; data: { chunkLength: number } } | { event: 'Finished' };

/** macOS builds are updated by their store. */
export function isUpdaterSupported(userAgent: string = navigator.userAgent): boolean {
  return !userAgent.toLowerCase().includes('mac');
}

export async function checkForUpdate(): Promise<Update | null> {
  if (!isUpdaterSupported()) return null;
  return (await invoke<Update | null>('plugin:updater|check', {})) ?? null;
}

export async function checkForUpdateQuietly(): Promise<Update | null> {
  try {
    return await checkForUpdate();
  } catch (error) {
    logger.warn('[updater] check failed', error);
    return null;
  }
}

/** Folds the updater's events into the progress reports: bytes so far and the announced total. */
export function progressTracker(report: (progress: UpdateProgress) => void) {
  let downloaded = 0;
  let total: number | null = null;
  return (message: UpdaterEvent) => {
    if (message.event === 'Started') total = message.data.contentLength ?? null;
    else if (message.event === 'Progress') downloaded += message.data.chunkLength;
    else if (total !== null) downloaded = total;
    report({ downloaded, total });
  };
}

/** Downloads and installs, then restarts; rejects (without a restart) when either step fails. */
export async function installUpdate(update: Update, onProgress: (progress: UpdateProgress) => void): Promise<void> {
  const channel = new Channel<UpdaterEvent>(progressTracker(onProgress));
  try {
    await invoke('plugin:updater|download_and_install', { rid: update.rid, onEvent: channel });
  } finally {
    channel.close();
  }
  await invoke('plugin:process|restart');
}

/** The share of a download as a whole percent, at most 100; null while the total is unknown or zero. */
export function percentOf({ downloaded, total }: UpdateProgress): number | null {
  if (total === null || !(total > 0)) return null;
  return Math.min(100, Math.round((downloaded / total) * 100));
}
