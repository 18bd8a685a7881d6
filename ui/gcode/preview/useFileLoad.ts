// One load of a printer file's toolpath with its phase and progress; every
// new target supersedes the previous load.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { formatBytes } from '../../kit/format';
import type { MoonrakerClient } from '../../services/printers/moonraker/client';
import type { GcodeFacts } from '../../services/gcode/toolpath/facts';
import { loadGcodeModel, type LoadPhase } from '../../services/gcode/toolpath/loader';
import type { ToolpathModel } from '../../services/gcode/toolpath/model';

export interface FileLoad {
  loading: boolean;
  phase: LoadPhase | null;
  progress: { done: number; total: number };
  model: ToolpathModel | null;
  facts: GcodeFacts | null;
  error: string | null;
  /** The file is over the download limit given. */
  tooLarge: boolean;
  /** The printer sent more than the interface reads; `error` says so. */
  refused: boolean;
}

const IDLE: FileLoad = { loading: false, phase: null, progress: { done: 0, total: 0 }, model: null, facts: null, error: null, tooLarge: false, refused: false };

export function useFileLoad(
  client: MoonrakerClient | null,
  target: { filename: string; size: number } | null,
  daemonPreview: boolean,
  fallbackError: string,
  maxDownloadBytes?: number,
): FileLoad {
  const { t, i18n } = useTranslation();
  const [state, setState] = useState<FileLoad>(IDLE);
  const generation = useRef(0);
  const filename = target?.filename ?? null;
  const size = target?.size ?? 0;

  useEffect(() => {
    // The counter itself, not a value read from it: leaving advances whatever it holds by then.
    const counter = generation;
    const mine = ++counter.current;
    const cancelled = () => mine !== counter.current;
    if (!client || filename === null) {
      setState(IDLE);
      return;
    }
    setState({ ...IDLE, loading: true });
    void loadGcodeModel(client, filename, {
      size,
      daemonPreview,
      maxDownloadBytes,
      withFacts: true,
      isCancelled: cancelled,
      onPhase: (phase) => {
        if (cancelled()) return;
        setState((s) => (phase === 'download' ? { ...s, phase, model: null, progress: { done: 0, total: 0 } } : { ...s, phase }));
      },
      onDownloadProgress: (done, total) => {
        if (!cancelled()) setState((s) => ({ ...s, progress: { done, total } }));
      },
    }).then((result) => {
      if (cancelled()) return;
      if (result.kind === 'ok') setState({ ...IDLE, model: result.data, facts: result.facts });
      else if (result.kind === 'error') setState({ ...IDLE, error: result.message || fallbackError });
      else if (result.kind === 'too-large') setState({ ...IDLE, tooLarge: true });
      else if (result.kind === 'refused') setState({ ...IDLE, refused: true, error: t('printFiles.refused', { size: formatBytes(result.limit, i18n.language) }) });
      else setState(IDLE);
    });
    return () => {
      counter.current++;
    };
  }, [client, filename, size, daemonPreview, fallbackError, maxDownloadBytes, t, i18n.language]);

  return state;
}
