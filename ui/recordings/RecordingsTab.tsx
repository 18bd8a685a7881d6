// The printer page's recordings tab: what the printer-side Quorvane service
// recorded of each print, with state, outcome, verdict and the player.
import { Film, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Alert, Badge, Button, Card, cn, formatBytes, Switch } from '../kit';
import { quorvaneSource } from '../miravell/archive';
import { VerdictBadge } from '../miravell/VerdictBadge';
import { usePrinterLabels } from '../miravell/useLabelsList';
import { VideoPlayerModal } from '../miravell/VideoPlayerModal';
import { FIELD_CLASS } from '../miravell/fieldClass';
import { COMPANION_PROXY_PORT } from '../services/printers/moonraker/endpoint';
import { useMoonraker } from '../services/printers/moonraker/MoonrakerProvider';
import { DownloadVideoButton } from './DownloadVideoButton';
import { recordingMaterialHint, materialFromFilename, type MaterialHint } from '../services/recordings/material';
import { fileStamp, safeFileName, stripGcodeExtension } from '../services/gcode/fileName';
import { coolingCutText, readQuorvaneRecordings, recordingTitle, recordingVideoPath, type QuorvaneRecording, type RecordingsResult } from '../services/recordings/quorvane';
import { usePrinterPage } from './usePrinterPage';

const OUTCOME_COLOUR: Record<string, string> = {
  complete: 'text-success',
  cancelled: 'text-caution',
  error: 'text-destructive',
  recording: 'text-info',
};

/** True when the page reaches the printer through the companion's secure proxy. */
export function throughCompanion(baseUrl: string): boolean {
  try {
    return Number(new URL(baseUrl).port) === COMPANION_PROXY_PORT;
  } catch {
    return false;
  }
}

export function downloadNameOf(recording: QuorvaneRecording): string {
  const safe = stripGcodeExtension(safeFileName(recording.gcodeFilename, 'recording'));
  return `${safeFileName(safe, 'recording')}_${fileStamp(new Date(recording.startedMs))}.mp4`;
}

function useRecordingHint(recording: QuorvaneRecording | null, printerId: string) {
  const { client } = useMoonraker();
  const [hint, setHint] = useState<{ id: string; printerId: string; value: MaterialHint | null } | null>(null);
  useEffect(() => {
    if (!recording) return;
    let current = true;
    const getJob = async (path: string, signal: AbortSignal) => {
      const response = await client.fetch(path, { signal });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      return ((await response.json()) as { result?: unknown }).result;
    };
    void recordingMaterialHint(recording, getJob).then((value) => current && setHint({ id: recording.id, printerId, value }));
    return () => {
      current = false;
    };
  }, [recording, printerId, client]);
  if (!recording) return null;
  return hint && hint.id === recording.id && hint.printerId === printerId ? hint.value : materialFromFilename(recording.gcodeFilename);
}

export function RecordingsTab() {
  const { t, i18n } = useTranslation();
  const { client, config } = useMoonraker();
  const { printerId } = usePrinterPage();
  const labels = usePrinterLabels(printerId);
  const [result, setResult] = useState<RecordingsResult | null>(null);
  const [loading, setLoading] = useState(false);
  const [search, setSearch] = useState('');
  const [unreviewed, setUnreviewed] = useState(false);
  const [open, setOpen] = useState<QuorvaneRecording | null>(null);
  const generation = useRef(0);
  const companion = throughCompanion(config.baseUrl);

  const load = useCallback(async () => {
    const mine = ++generation.current;
    if (!companion) {
      setResult({ kind: 'unsupported' });
      return;
    }
    setLoading(true);
    const { result: next } = await readQuorvaneRecordings((path, init) => client.fetch(path, init));
    if (mine !== generation.current) return;
    setResult(next);
    setLoading(false);
  }, [client, companion]);
  useEffect(() => {
    void load();
  }, [load]);

  const language = i18n.language;
  const verdictOf = useCallback((recording: QuorvaneRecording) => labels.labelFor('quorvane', recording.id, String(recording.timelapseBytes)), [labels]);
  const shown = useMemo(() => {
    if (result?.kind !== 'ok') return [];
    const needle = search.toLowerCase();
    return result.entries.filter((r) => recordingTitle(r, language).toLowerCase().includes(needle) && (!unreviewed || !verdictOf(r)));
  }, [result, search, unreviewed, language, verdictOf]);
  const hint = useRecordingHint(open, printerId);
  const nextOf = (current: QuorvaneRecording) => shown.slice(shown.indexOf(current) + 1).find((r) => r.timelapse === 'ready') ?? null;

  const state = (() => {
    if (loading || result === null) return { title: t('pp.recordingsLoading') };
    if (result.kind === 'forbidden') return { title: t('pp.recordingsForbidden'), hint: t('pp.recordingsForbiddenHint') };
    if (result.kind === 'unsupported') return { title: t('pp.recordingsUnsupported'), hint: t('pp.recordingsUnsupportedHint') };
    if (result.kind === 'unavailable') return { title: t('pp.recordingsUnavailable'), hint: result.detail };
    if (result.entries.length === 0) return { title: t('pp.recordingsEmpty'), hint: t('pp.recordingsEmptyHint') };
    return null;
  })();

  return (
    <Card className="flex flex-col gap-3 p-4" data-testid="recordings-tab">
      <div className="flex items-center gap-2">
        <h2 className="text-lg">{t('pp.recordingsTitle')}</h2>
        {result?.kind === 'ok' && <Badge>{result.entries.length}</Badge>}
        <Button size="icon-xs" variant="ghost" className="ml-auto" aria-label={t('common.refresh')} onClick={() => void load()}>
          <RefreshCw size={14} />
        </Button>
      </div>
      {result?.kind === 'ok' && (
        <div className="flex items-center gap-3">
          <input
            className={cn(FIELD_CLASS, 'flex-1')}
            placeholder={t('miravell.search')}
            aria-label={t('miravell.search')}
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
          <label className="flex items-center gap-2 text-xs">
            <Switch checked={unreviewed} disabled={!labels.loaded} onCheckedChange={setUnreviewed} data-testid="recordings-unreviewed" />
            {t('miravell.unreviewed')}
          </label>
        </div>
      )}
      {labels.error && <Alert variant="warning">{t('miravell.labelsUnavailable')}</Alert>}
      {state ? (
        <div className="flex flex-col gap-1 p-4 text-center" data-testid="recordings-state">
          <p>{state.title}</p>
          {state.hint && <p className="text-sm text-muted-foreground">{state.hint}</p>}
        </div>
      ) : (
        shown.map((recording) => {
          const ready = recording.timelapse === 'ready';
          const openIt = () => ready && setOpen(recording);
          return (
            <div
              key={recording.id}
              role={ready ? 'button' : undefined}
              tabIndex={ready ? 0 : undefined}
              className={cn('flex items-center gap-3 rounded-md p-2', ready && 'cursor-pointer hover:bg-white/5')}
              onClick={openIt}
              onKeyDown={(event) => (event.key === 'Enter' || event.key === ' ') && openIt()}
              data-testid="recording-row"
              data-id={recording.id}
            >
              <Film size={18} className="shrink-0 text-muted-foreground" />
              <div className="min-w-0 flex-1">
                <div className="truncate text-sm">{recordingTitle(recording, language)}</div>
                <div className="flex flex-wrap gap-x-2 text-xs text-muted-foreground">
                  {recording.gcodeFilename && <span>{new Date(recording.startedMs).toLocaleString(language)}</span>}
                  {ready && <span>{formatBytes(recording.timelapseBytes, language)}</span>}
                  {recording.timelapse === 'not_rendered' && <span>{t('pp.recordingTimelapse.notRendered')}</span>}
                  {recording.timelapse === 'no_frames' && <span>{t('pp.recordingTimelapse.noFrames')}</span>}
                </div>
                {recording.coolingCut && (
                  <div className="text-xs text-amber-300" title={t('pp.coolingCut.hint')} data-testid="cooling-cut">
                    {coolingCutText(recording.coolingCut, t)}
                  </div>
                )}
              </div>
              <VerdictBadge verdict={verdictOf(recording)} />
              {recording.outcome !== 'unknown' && (
                <Badge variant="outline" className={OUTCOME_COLOUR[recording.outcome]} data-testid="recording-outcome">
                  {t(`pp.recordingOutcome.${recording.outcome}`)}
                </Badge>
              )}
            </div>
          );
        })
      )}
      {open && (
        <VideoPlayerModal
          open
          title={recordingTitle(open, language)}
          meta={`${new Date(open.startedMs).toLocaleString(language)} · ${formatBytes(open.timelapseBytes, language)}`}
          src={client.authorizedUrl(recordingVideoPath(open.id))}
          emptyMessage={t('pp.recordingPlaybackFailed')}
          failedMessage={t('pp.recordingPlaybackFailed')}
          failedHint={t('pp.recordingPlaybackFailedHint')}
          onClose={() => setOpen(null)}
          annotationSource={printerId ? quorvaneSource(printerId, open, language) : null}
          annotationMaterial={hint}
          onNext={nextOf(open) ? () => setOpen(nextOf(open)) : undefined}
          actions={<DownloadVideoButton target={client.nativeRequest(recordingVideoPath(open.id))} fileName={downloadNameOf(open)} />}
        />
      )}
    </Card>
  );
}
