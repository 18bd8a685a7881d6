// The running print as the panels show it.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import type { FileMetadata } from '../../services/printers/moonraker/client';
import { jobProgress, progressPercent, remainingSeconds } from './printJob';

/** Metadata of a file, fetched once per file name. */
export function useFileMetadata(filename: string): FileMetadata | null {
  const { client } = useMoonraker();
  const [meta, setMeta] = useState<{ name: string; data: FileMetadata } | null>(null);
  useEffect(() => {
    if (!filename || meta?.name === filename) return;
    let live = true;
    void client.getFileMetadata(filename).then((result) => live && result.success && setMeta({ name: filename, data: result.data }));
    return () => {
      live = false;
    };
  }, [client, filename, meta?.name]);
  return meta?.name === filename ? meta.data : null;
}

export function usePrintJob() {
  const { i18n } = useTranslation();
  const { client, status } = useMoonraker();
  const stats = status?.printStats;
  const filename = stats?.filename ?? '';
  const meta = useFileMetadata(filename);
  const card = status?.virtualSdCard ?? null;
  const progress = jobProgress(card, meta, status?.progress ?? 0);
  const elapsed = status?.elapsedSeconds ?? 0;
  const remaining = remainingSeconds(progress, elapsed);
  return {
    state: stats?.state || 'standby',
    elapsedSeconds: elapsed,
    filename,
    totalDuration: stats?.totalDuration ?? 0,
    printDuration: stats?.printDuration ?? 0,
    filamentUsed: stats?.filamentUsed ?? 0,
    message: stats?.message ?? '',
    isActive: card?.isActive ?? false,
    progress,
    progressPercent: progressPercent(progress, i18n.language),
    remaining,
    eta: remaining === null ? null : new Date(Date.now() + remaining * 1000),
    meta,
    startPrint: (name: string) => client.startPrint(name),
    pause: () => client.pausePrint(),
    resume: () => client.resumePrint(),
    cancel: () => client.cancelPrint(),
  };
}
