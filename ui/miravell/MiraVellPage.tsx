// The review page: a local video, one printer's recordings after another,
// and every label saved in this account on this device.
import { RefreshCw } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { Alert, Badge, Button, Card, cn, formatBytes, Switch } from '../kit';
import { usePrinterContext } from '../services/printers';
import { useVPN } from '../services/vpn';
import { recordingMaterialHint } from '../services/recordings/material';
import { printerPath, printerRouteId } from '../services/printers/routes';
import { offersVpnConnect, type ArchiveEntry } from './archive';
import { failureText } from '../services/recordings/labelStore';
import { FIELD_CLASS } from './fieldClass';
import { LOCAL_VIDEO_ACCEPT, localVideoRefusal, localVideoSource } from './localFile';
import { identityKey, type Annotation, type Source } from '../services/recordings/review';
import { usePrinterArchive } from './usePrinterArchive';
import { useSavedLabels } from './useLabelsList';
import { VerdictBadge } from './VerdictBadge';
import { VideoPlayerModal } from './VideoPlayerModal';
import type { MaterialHint } from '../services/recordings/material';

function SavedLabels({ labels, onReload, onReopenFile }: { labels: ReturnType<typeof useSavedLabels>; onReload: () => void; onReopenFile: () => void }) {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const [search, setSearch] = useState('');
  const shown = (labels.annotations ?? []).filter((a) => a.source.title.toLowerCase().includes(search.toLowerCase()));
  const open = (annotation: Annotation) => {
    if (annotation.source.kind === 'file') onReopenFile();
    else navigate(printerPath(annotation.source.printerId, annotation.source.kind === 'quorvane' ? 'recordings' : 'timelapse'));
  };
  return (
    <Card className="flex flex-col gap-3 p-4" data-testid="saved-labels">
      <div className="flex items-center gap-2">
        <h2 className="text-lg">
          {t('miravell.savedLabels')} · <span data-testid="saved-count">{labels.annotations ? labels.annotations.length : '—'}</span>
        </h2>
        <Button size="icon-xs" variant="ghost" className="ml-auto" aria-label={t('common.refresh')} onClick={onReload}>
          <RefreshCw size={14} />
        </Button>
      </div>
      <input className={FIELD_CLASS} placeholder={t('miravell.search')} aria-label={t('miravell.search')} value={search} onChange={(event) => setSearch(event.target.value)} />
      {labels.annotations?.length === 0 && <p className="text-sm text-muted-foreground">{t('miravell.empty')}</p>}
      {shown.map((annotation) => (
        <div key={identityKey(annotation.source)} className="flex items-center gap-3 rounded-md border border-white/10 p-2" data-testid="saved-label">
          <div className="min-w-0 flex-1">
            <div className="truncate text-sm">{annotation.source.title}</div>
            <div className="text-xs text-muted-foreground">
              {annotation.updatedMs ? new Date(annotation.updatedMs).toLocaleString(i18n.language) : '—'} · {t('miravell.revision', { n: annotation.revision })}
            </div>
          </div>
          <VerdictBadge verdict={annotation.review.verdict} />
          <Button size="xs" variant="outline" onClick={() => open(annotation)}>
            {t(annotation.source.kind === 'file' ? 'miravell.reopenFile' : 'miravell.openPrinter')}
          </Button>
        </div>
      ))}
    </Card>
  );
}

function PrinterRecordings({ labels, onChanged }: { labels: Annotation[] | null; onChanged: () => void }) {
  const { t, i18n } = useTranslation();
  const context = usePrinterContext() as ReturnType<typeof usePrinterContext> & { printersLoading?: boolean; printersError?: string | null };
  const { printers } = context;
  const [chosen, setChosen] = useState<string | null>(null);
  const printer = printers.find((p) => printerRouteId(p) === chosen) ?? printers[0] ?? null;
  const archive = usePrinterArchive(printer);
  const { connectVPN } = useVPN();
  const [search, setSearch] = useState('');
  const [unreviewed, setUnreviewed] = useState(false);
  const [open, setOpen] = useState<{ entry: ArchiveEntry; material: MaterialHint | null } | null>(null);
  const labelled = useMemo(() => new Map((labels ?? []).map((a) => [identityKey(a.source), a.review.verdict])), [labels]);
  const result = archive.result;
  const shown =
    result?.kind === 'ok' ? result.entries.filter((e) => e.source.title.toLowerCase().includes(search.toLowerCase()) && (!unreviewed || !labelled.has(identityKey(e.source)))) : [];

  const openEntry = async (entry: ArchiveEntry) => {
    let material = entry.material ?? null;
    if (entry.recording && archive.client) {
      const client = archive.client;
      material = await recordingMaterialHint(entry.recording, async (path, signal) => {
        const response = await client.fetch(path, { signal });
        if (!response.ok) throw new Error(`HTTP ${response.status}`);
        return ((await response.json()) as { result?: unknown }).result;
      });
    }
    setOpen({ entry, material });
  };
  const next = open ? shown.slice(shown.indexOf(open.entry) + 1).find((e) => e.path) : undefined;
  const message = (() => {
    if (!result) return t('pp.recordingsLoading');
    if (result.kind === 'unauthorized') return t('miravell.archiveUnauthorized');
    if (result.kind === 'forbidden') return `${t('pp.recordingsForbidden')} ${t('pp.recordingsForbiddenHint')}`;
    if (result.kind === 'unsupported') return t('pp.recordingsUnsupported');
    if (result.kind === 'unavailable') return t('pp.recordingsUnavailable');
    if (shown.length === 0) return t(result.entries.length === 0 ? 'pp.recordingsEmpty' : 'miravell.noMatchingRecordings');
    return null;
  })();

  return (
    <Card className="flex flex-col gap-3 p-4" data-testid="printer-recordings">
      <h2 className="text-lg">{t('miravell.yourRecordings')}</h2>
      <p className="text-sm text-muted-foreground">{t('miravell.printerHint')}</p>
      <div className="flex flex-wrap gap-2">
        {printers.map((p) => {
          const id = printerRouteId(p);
          const record = p as { printer_name?: string | null; name?: string };
          return (
            <Button key={id} size="xs" variant={printer && printerRouteId(printer) === id ? 'default' : 'outline'} onClick={() => setChosen(id)}>
              {record.printer_name || record.name || String(p.id)}
            </Button>
          );
        })}
      </div>
      {context.printersError && <Alert variant="destructive">{context.printersError}</Alert>}
      {printers.length === 0 ? (
        <p className="text-sm text-muted-foreground">{context.printersLoading ? t('pp.recordingsLoading') : t('miravell.noPrinters')}</p>
      ) : (
        <>
          <div className="flex items-center gap-3">
            <input
              className={cn(FIELD_CLASS, 'flex-1')}
              placeholder={t('miravell.search')}
              aria-label={t('miravell.search')}
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
            <label className="flex items-center gap-2 text-xs">
              <Switch checked={unreviewed} disabled={labels === null} onCheckedChange={setUnreviewed} />
              {t('miravell.unreviewed')}
            </label>
            <Button size="icon-xs" variant="ghost" aria-label={t('common.refresh')} disabled={!result} onClick={() => void archive.refresh()} data-testid="archive-refresh">
              <RefreshCw size={14} />
            </Button>
            {result?.kind === 'ok' && <Badge>{t('miravell.recordingCount', { n: shown.length })}</Badge>}
          </div>
          {message ? (
            <div className="flex flex-col items-start gap-2">
              <p className="text-sm text-muted-foreground" data-testid="archive-message">
                {message}
              </p>
              {offersVpnConnect(archive.hubPrinter, archive.vpnConnected, result) && (
                <Button size="sm" onClick={() => void connectVPN(archive.reread)} data-testid="archive-connect-vpn">
                  {t('miravell.connectForRecordings')}
                </Button>
              )}
            </div>
          ) : (
            <div className="max-h-96 overflow-y-auto">
              <table className="w-full text-sm">
                <thead className="text-left text-xs text-muted-foreground">
                  <tr>
                    <th className="p-2">{t('miravell.recording')}</th>
                    <th className="p-2">{t('miravell.annotation')}</th>
                    <th className="p-2" />
                  </tr>
                </thead>
                <tbody>
                  {shown.map((entry) => {
                    const verdict = labelled.get(identityKey(entry.source));
                    return (
                      <tr key={identityKey(entry.source)} className="border-t border-white/5" data-testid="archive-row">
                        <td className="p-2">
                          <div className="truncate">{entry.source.title}</div>
                          <div className="text-xs text-muted-foreground">
                            {new Date(entry.dateMs).toLocaleString(i18n.language)} · {formatBytes(entry.bytes, i18n.language)}
                          </div>
                        </td>
                        <td className="p-2">{labels === null ? '—' : verdict ? <VerdictBadge verdict={verdict} /> : <Badge>{t('miravell.unreviewed')}</Badge>}</td>
                        <td className="p-2 text-right">
                          {entry.path ? (
                            <Button size="xs" variant="outline" onClick={() => void openEntry(entry)}>
                              {t('miravell.openRecording')}
                            </Button>
                          ) : (
                            <span className="text-xs text-muted-foreground">
                              {t(
                                entry.state === 'recording'
                                  ? 'pp.recordingOutcome.recording'
                                  : entry.state === 'no_frames'
                                    ? 'pp.recordingTimelapse.noFrames'
                                    : 'pp.recordingTimelapse.notRendered',
                              )}
                            </span>
                          )}
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </div>
          )}
        </>
      )}
      {open && archive.client && (
        <VideoPlayerModal
          open
          title={open.entry.source.title}
          src={archive.client.authorizedUrl(open.entry.path!)}
          emptyMessage={t('pp.timelapsePlaybackFailed')}
          failedMessage={t('pp.timelapsePlaybackFailed')}
          annotationSource={open.entry.source}
          annotationMaterial={open.material}
          onClose={() => {
            setOpen(null);
            onChanged();
          }}
          onNext={
            next
              ? () => {
                  onChanged();
                  void openEntry(next);
                }
              : undefined
          }
        />
      )}
    </Card>
  );
}

export function MiraVellPage() {
  const { t, i18n } = useTranslation();
  const labels = useSavedLabels();
  const chooser = useRef<HTMLInputElement>(null);
  const [reading, setReading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [local, setLocal] = useState<{ url: string; source: Source } | null>(null);
  const shownText = (text: string) => (i18n.exists(text) ? t(text) : text);

  useEffect(() => () => void (local && URL.revokeObjectURL(local.url)), [local]);

  const choose = async (file: File | undefined) => {
    if (!file) return;
    const refusal = localVideoRefusal(file);
    setError(refusal);
    if (refusal) return;
    setReading(true);
    try {
      const source = await localVideoSource(file);
      setLocal({ url: URL.createObjectURL(file), source });
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setReading(false);
      if (chooser.current) chooser.current.value = '';
    }
  };

  return (
    <div className="flex flex-1 flex-col gap-6 overflow-y-auto p-8" data-testid="miravell-page">
      <header className="flex flex-col gap-2">
        <h1 className="text-2xl">MiraVell · {t('miravell.annotation')}</h1>
        <p className="text-sm text-muted-foreground">{t('miravell.intro')}</p>
        <div>
          <Button disabled={reading} onClick={() => chooser.current?.click()} data-testid="open-file">
            {t(reading ? 'miravell.reading' : 'miravell.openFile')}
          </Button>
          <input ref={chooser} type="file" accept={LOCAL_VIDEO_ACCEPT} className="hidden" onChange={(event) => void choose(event.target.files?.[0])} data-testid="file-input" />
        </div>
      </header>
      {(error || labels.error) && (
        <Alert variant="destructive" data-testid="page-error">
          {shownText(error ?? labels.error!)}
        </Alert>
      )}
      <PrinterRecordings labels={labels.annotations} onChanged={() => void labels.reload()} />
      <SavedLabels labels={labels} onReload={() => void labels.reload()} onReopenFile={() => chooser.current?.click()} />
      <p className="text-xs text-muted-foreground">{t('miravell.privacy')}</p>
      {local && (
        <VideoPlayerModal
          open
          title={local.source.title}
          src={local.url}
          emptyMessage={t('miravell.playbackFailed')}
          failedMessage={t('miravell.playbackFailed')}
          annotationSource={local.source}
          onClose={() => {
            setLocal(null);
            void labels.reload();
          }}
        />
      )}
    </div>
  );
}
