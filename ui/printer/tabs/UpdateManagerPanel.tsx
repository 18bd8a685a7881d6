// Software components Moonraker keeps up to date: status, updates with the
// streamed output, and removal of a component's section from moonraker.conf
// with a backup, a restart and a rollback.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Dialog, DialogBody, DialogContent, DialogFooter, DialogHeader, DialogTitle, Spinner } from '../../kit';
import { usePrinterState } from '../../services/printers/page/contexts';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import {
  backupName,
  httpErrorText,
  isCore,
  needsUpdate,
  removeUpdateSection,
  rowColour,
  updateLogLine,
  updatePath,
  updateStatusOf,
  type LogTone,
  type UpdateStatus,
} from './updates';

const WAIT_FIRST_MS = 2500;
const WAIT_EVERY_MS = 1200;
const WAIT_LIMIT_MS = 30000;
const STEPS = ['Download', 'Backup', 'Upload', 'Restart', 'Wait'] as const;
type StepState = 'pending' | 'active' | 'done' | 'failed';
type Flow =
  | { kind: 'update'; target: string; phase: 'confirm' | 'running' | 'done' | 'error'; error?: string }
  | { kind: 'remove'; target: string; phase: 'confirm' | 'running' | 'done' | 'error'; steps: StepState[]; error?: string };

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const TONE_CLASSES: Record<Exclude<LogTone, null>, string> = { complete: 'text-green-400', error: 'text-red-400', warn: 'text-amber-300' };

export default function UpdateManagerPanel() {
  const { t } = useTranslation();
  const { client, ws } = useMoonraker();
  const { isPrinting, isPaused } = usePrinterState();
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [flow, setFlow] = useState<Flow | null>(null);
  const [log, setLog] = useState<{ text: string; tone: LogTone }[]>([]);
  const generation = useRef(0);
  const completeSeen = useRef(false);
  const printing = isPrinting || isPaused;

  const request = useCallback(
    async (path: string, method = 'GET') => {
      const response = await client.fetch(path, { method });
      const body = await response.text();
      if (!response.ok) throw Object.assign(new Error(httpErrorText(response.status, body)), { refused: true });
      return body;
    },
    [client],
  );

  const load = useCallback(
    async (path = '/machine/update/status', method = 'GET') => {
      setLoading(true);
      try {
        const body = JSON.parse(await request(path, method)) as { result?: unknown };
        setStatus(updateStatusOf(body.result));
        setError(null);
      } catch (failure) {
        setError(failure instanceof Error && failure.message ? failure.message : t('pp.updateStatusLoadError'));
      } finally {
        setLoading(false);
      }
    },
    [request, t],
  );
  useEffect(() => void load(), [load]);

  useEffect(() => {
    if (!ws) return;
    const onRefreshed = (payload: unknown) => {
      const event = Array.isArray(payload) ? payload[0] : payload;
      const next = updateStatusOf(event);
      if (next) setStatus(next);
    };
    const onResponse = (payload: unknown) => {
      const line = updateLogLine(payload);
      if (!line) return;
      if (line.complete) completeSeen.current = true;
      setLog((current) => [...current, { text: line.text, tone: line.tone }]);
    };
    ws.on('notify_update_refreshed', onRefreshed);
    ws.on('notify_update_response', onResponse);
    return () => {
      ws.off('notify_update_refreshed', onRefreshed);
      ws.off('notify_update_response', onResponse);
    };
  }, [ws]);

  const runUpdate = async (target: string) => {
    generation.current += 1;
    const mine = generation.current;
    completeSeen.current = false;
    setLog([]);
    setFlow({ kind: 'update', target, phase: 'running' });
    let outcome: Flow;
    try {
      await request(updatePath(target), 'POST');
      outcome = { kind: 'update', target, phase: 'done' };
    } catch (failure) {
      const refused = (failure as { refused?: boolean }).refused === true;
      const message = failure instanceof Error && failure.message ? failure.message : 'Network error';
      outcome = !refused && completeSeen.current ? { kind: 'update', target, phase: 'done' } : { kind: 'update', target, phase: 'error', error: message };
    }
    if (mine !== generation.current) return;
    setFlow(outcome);
    if (outcome.phase === 'done') void load();
  };

  const runRemoval = async (name: string) => {
    const steps: StepState[] = STEPS.map(() => 'pending');
    const show = (index: number, state: StepState, extra: Partial<Flow> = {}) => {
      steps[index] = state;
      setFlow({ kind: 'remove', target: name, phase: 'running', steps: [...steps], ...extra } as Flow);
    };
    const fail = (index: number, message: string) => {
      steps[index] = 'failed';
      setFlow({ kind: 'remove', target: name, phase: 'error', steps: [...steps], error: message });
    };
    const upload = async (text: string, fileName: string, folder?: string) => {
      const result = await client.uploadFile(new Blob([text], { type: 'text/plain' }), fileName, 'config', folder);
      if (!result.success) throw new Error(result.error || 'upload failed');
    };
    let step = 0;
    try {
      show(0, 'active');
      if (isCore(name)) return fail(0, t('pp.umErrCore'));
      const original = await request('/server/files/config/moonraker.conf');
      const changed = removeUpdateSection(original, name);
      if (changed === null) return fail(0, t('pp.umErrNotFound'));
      show(0, 'done');
      step = 1;
      show(1, 'active');
      const backup = backupName(new Date());
      await upload(original, backup, 'backups');
      show(1, 'done');
      step = 2;
      show(2, 'active');
      await upload(changed, 'moonraker.conf');
      show(2, 'done');
      step = 3;
      show(3, 'active');
      try {
        await request('/machine/services/restart?service=moonraker', 'POST');
      } catch (failure) {
        if ((failure as { refused?: boolean }).refused) {
          const restored = await upload(original, 'moonraker.conf').then(
            () => true,
            () => false,
          );
          const tail = restored ? t('pp.umErrConfigRestored') : t('pp.umErrRollbackFailed').replace('{backup}', `backups/${backup}`);
          return fail(3, `${(failure as Error).message}\n${tail}`);
        }
      }
      show(3, 'done');
      step = 4;
      show(4, 'active');
      await sleep(WAIT_FIRST_MS);
      const deadline = Date.now() + WAIT_LIMIT_MS;
      for (;;) {
        const info = await client.get('/server/info', { maxRetries: 0, timeoutMs: WAIT_EVERY_MS * 2 });
        if (info.success) break;
        if (Date.now() > deadline) return fail(4, t('pp.umErrMoonrakerDown'));
        await sleep(WAIT_EVERY_MS);
      }
      show(4, 'done');
      setFlow({ kind: 'remove', target: name, phase: 'done', steps: [...steps] });
      void load();
    } catch (failure) {
      fail(step, failure instanceof Error && failure.message ? failure.message : 'upload failed');
    }
  };

  const components = status?.components ?? [];
  const behind = components.filter(needsUpdate);
  const running = flow?.phase === 'running';
  const actionsOff = printing || running || loading || status?.busy === true;
  const close = () => {
    generation.current += 1;
    setFlow(null);
  };

  let dialog = null;
  if (flow) {
    const title =
      flow.kind === 'update'
        ? flow.phase === 'done'
          ? t('pp.umDone')
          : flow.phase === 'error'
            ? t('pp.umFailed')
            : flow.phase === 'running'
              ? flow.target === 'all'
                ? t('pp.umRunningAll')
                : t('pp.umRunningOne', { name: flow.target })
              : flow.target === 'all'
                ? t('pp.umConfirmAll')
                : t('pp.umConfirmOne', { name: flow.target })
        : flow.phase === 'confirm'
          ? t('pp.umRemoveConfirmTitle', { name: flow.target })
          : t('pp.umRemoveRunningTitle', { name: flow.target });
    const locked = flow.kind === 'remove' && flow.phase === 'running';
    dialog = (
      <Dialog open onOpenChange={(open) => !open && !locked && close()}>
        <DialogContent
          size="md"
          data-testid={`dialog-${flow.kind === 'update' ? 'update' : 'removal'}`}
          onEscapeKeyDown={(event) => locked && event.preventDefault()}
          onInteractOutside={(event) => locked && event.preventDefault()}
        >
          <DialogHeader>
            <DialogTitle>{title}</DialogTitle>
          </DialogHeader>
          <DialogBody className="flex flex-col gap-2 text-xs">
            {flow.kind === 'update' && flow.phase === 'confirm' && (
              <>
                {flow.target === 'all' ? (
                  behind.length ? (
                    <ul>
                      {behind.map((info) => (
                        <li key={info.name} className="font-mono">
                          {info.name}: {info.version || '—'} → {info.remoteVersion || '—'}
                        </li>
                      ))}
                    </ul>
                  ) : (
                    <p>{t('pp.umAllCurrent')}</p>
                  )
                ) : (
                  <p className="font-mono">
                    {components.find((info) => info.name === flow.target)?.version || '—'} → {components.find((info) => info.name === flow.target)?.remoteVersion || '—'}
                  </p>
                )}
                <p className="text-amber-300">{t('pp.umPowerWarning')}</p>
              </>
            )}
            {flow.kind === 'update' && flow.phase !== 'confirm' && (
              <>
                <div className="max-h-64 overflow-auto rounded-lg bg-black/30 p-2 font-mono" data-testid="update-log">
                  {log.length === 0 ? (
                    <span className="text-muted-foreground">{t('pp.umWaitingOutput')}</span>
                  ) : (
                    log.map((line, index) => (
                      <div key={index} className={line.tone ? TONE_CLASSES[line.tone] : undefined}>
                        {line.text}
                      </div>
                    ))
                  )}
                </div>
                {flow.phase === 'running' && <p className="text-muted-foreground">{t('pp.umCloseHint')}</p>}
                {flow.error && <p className="text-red-400">{flow.error}</p>}
              </>
            )}
            {flow.kind === 'remove' && flow.phase === 'confirm' && <p>{t('pp.umRemoveExplain', { name: flow.target })}</p>}
            {flow.kind === 'remove' && flow.phase !== 'confirm' && (
              <>
                <ol className="flex flex-col gap-1" data-testid="removal-steps">
                  {STEPS.map((step, index) => (
                    <li
                      key={step}
                      className={
                        flow.steps[index] === 'failed'
                          ? 'text-red-400'
                          : flow.steps[index] === 'done'
                            ? 'text-green-400'
                            : flow.steps[index] === 'active'
                              ? 'text-white'
                              : 'text-muted-foreground'
                      }
                    >
                      {flow.steps[index] === 'active' && <Spinner size="sm" />} {t(`pp.umStep${step}`)}
                    </li>
                  ))}
                </ol>
                {flow.phase === 'running' && <p className="text-amber-300">{t('pp.umRemoveNoClose')}</p>}
                {flow.error && (
                  <p className="whitespace-pre-line text-red-400" data-testid="removal-error">
                    {flow.error}
                  </p>
                )}
              </>
            )}
          </DialogBody>
          <DialogFooter>
            {flow.phase === 'confirm' && (
              <>
                <Button variant="outline" onClick={close}>
                  {t('common.cancel')}
                </Button>
                {flow.kind === 'update' ? (
                  <Button onClick={() => void runUpdate(flow.target)} data-testid="update-confirm">
                    {t('pp.update')}
                  </Button>
                ) : (
                  <Button variant="destructive" onClick={() => void runRemoval(flow.target)} data-testid="removal-confirm">
                    {t('pp.umRemove')}
                  </Button>
                )}
              </>
            )}
            {flow.kind === 'update' && flow.phase === 'running' && <Button onClick={close}>{t('common.close')}</Button>}
            {flow.phase === 'done' && <Button onClick={close}>{t('pp.umDoneBtn')}</Button>}
            {flow.phase === 'error' && (
              <>
                <Button variant="outline" onClick={close}>
                  {t('common.close')}
                </Button>
                {flow.kind === 'update' && <Button onClick={() => void runUpdate(flow.target)}>{t('common.retry')}</Button>}
              </>
            )}
          </DialogFooter>
        </DialogContent>
      </Dialog>
    );
  }

  return (
    <section className="flex flex-col gap-2 rounded-2xl border border-white/10 bg-white/[0.03] p-4 text-xs" data-testid="update-manager">
      <div className="flex items-center gap-2">
        <span className="text-sm font-medium">{t('pp.updates')}</span>
        {behind.length > 0 && (
          <Button size="xs" disabled={actionsOff} onClick={() => setFlow({ kind: 'update', target: 'all', phase: 'confirm' })} data-testid="update-all">
            {t('pp.updateAll')}
          </Button>
        )}
        <Button
          size="xs"
          variant="ghost"
          className="ml-auto"
          disabled={loading || (flow?.kind === 'update' && running) || printing}
          onClick={() => void load('/machine/update/refresh', 'POST')}
        >
          {t('pp.checkUpdates')}
        </Button>
      </div>
      {printing && <p className="text-amber-300">{t('pp.umPrintingBlocked')}</p>}
      {error && <p className="text-red-400">{error}</p>}
      {loading && !status && <p className="text-muted-foreground">{t('pp.checkingUpdates')}</p>}
      {status && !components.length && <p className="text-muted-foreground">{t('pp.noUpdatesData')}</p>}
      <ul className="flex flex-col gap-1">
        {components.map((info) => {
          const updating = running && flow?.kind === 'update' && (flow.target === info.name || flow.target === 'all');
          return (
            <li key={info.name} className="flex items-center gap-2" data-testid={`component-${info.name}`}>
              <span className="h-2 w-2 rounded-full" style={{ background: rowColour(info) }} />
              <span className="w-28 truncate font-medium">{info.name}</span>
              <span className="flex-1 truncate font-mono text-muted-foreground">
                {info.fullVersion || info.version || '—'}
                {needsUpdate(info) && ` → ${info.remoteVersion}`}
                {info.packageCount > 0 && ` · ${t('pp.packagesCount', { count: info.packageCount })}`}
                {info.commitsBehind > 0 && ` · ${t('pp.commitsBehind', { count: info.commitsBehind })}`}
              </span>
              {needsUpdate(info) ? (
                <Button size="xs" disabled={actionsOff} onClick={() => setFlow({ kind: 'update', target: info.name, phase: 'confirm' })} data-testid={`update-${info.name}`}>
                  {updating && <Spinner size="sm" />} {t('pp.update')}
                </Button>
              ) : (
                <span className="text-green-400">{t('pp.upToDate')}</span>
              )}
              {!isCore(info.name) && (
                <Button
                  size="icon-xs"
                  variant="ghost"
                  aria-label={t('pp.umRemoveAria', { name: info.name })}
                  disabled={actionsOff}
                  onClick={() => setFlow({ kind: 'remove', target: info.name, phase: 'confirm', steps: STEPS.map(() => 'pending') })}
                  data-testid={`remove-${info.name}`}
                >
                  ✕
                </Button>
              )}
            </li>
          );
        })}
      </ul>
      {dialog}
    </section>
  );
}
