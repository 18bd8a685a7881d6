// Queues the live Z adjustment into the printer configuration for SAVE_CONFIG:
// reads the printer, shows the plan, re-reads and re-plans before sending,
// then checks the staged value.
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Dialog, DialogBody, DialogContent, DialogFooter, DialogHeader, DialogTitle, formatNumber, Spinner } from '../../kit';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { notifySaveConfigChanged } from '../page/SaveConfigBanner';
import {
  applyCommand,
  babystepDirection,
  blockOf,
  classifySave,
  defaultTarget,
  newValue,
  planZOffsetSave,
  readZOffset,
  refusalOf,
  round3,
  showMm,
  type Block,
  type SaveOutcome,
  type SaveTarget,
  type ZOffsetReading,
} from './zOffset';

type View = { kind: 'reading' } | { kind: 'readFailed'; error: string } | { kind: 'ready'; reading: ZOffsetReading };

const BLOCK_KEYS: Record<Block, string> = {
  'no-babystep': 'pp.zOffsetSave.blockNoBabystep',
  'not-ready': 'pp.zOffsetSave.blockNotReady',
  'module-outdated': 'pp.zOffsetSave.blockModuleOutdated',
  'module-unknown': 'pp.zOffsetSave.blockModuleUnknown',
  'running-changed': 'pp.zOffsetSave.blockRunningChanged',
};

export function ZOffsetSaveDialog({ onClose }: { onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const { client } = useMoonraker();
  const [view, setView] = useState<View>({ kind: 'reading' });
  const [chosen, setChosen] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ text: string; tone: 'error' | 'ok' } | null>(null);
  const [staged, setStaged] = useState<string | null>(null);
  const get = useCallback((path: string) => client.get(path, { maxRetries: 0 }), [client]);

  const read = useCallback(async () => {
    setView({ kind: 'reading' });
    const result = await readZOffset(get);
    if (!result.ok) return setView({ kind: 'readFailed', error: result.error });
    setView({ kind: 'ready', reading: result.reading });
    const plan = planZOffsetSave(result.reading);
    if (plan.kind === 'ready') setChosen(defaultTarget(plan.targets, result.reading.activeExtruder)?.key ?? null);
  }, [get]);
  useEffect(() => void read(), [read]);

  const nameOf = (entry: SaveTarget) => (entry.tool !== null ? `T${entry.tool}` : t(entry.method === 'endstop' ? 'pp.zOffsetSave.endstop' : 'pp.zOffsetSave.probe'));
  const blockText = (block: Block, entry: SaveTarget) =>
    t(BLOCK_KEYS[block], { target: nameOf(entry), configured: showMm(entry.configured ?? 0, i18n.language), running: showMm(entry.running ?? 0, i18n.language) });

  const submit = async (reading: ZOffsetReading, entry: SaveTarget) => {
    setBusy(true);
    setMessage(null);
    try {
      const expected = newValue(entry.configured, reading.babystepMm);
      const again = await readZOffset(get);
      if (!again.ok) return setMessage({ text: t('pp.zOffsetSave.readFailed', { error: again.error }), tone: 'error' });
      const plan = planZOffsetSave(again.reading);
      const fresh = plan.kind === 'ready' ? plan.targets.find((item) => item.key === entry.key && item.method === entry.method) : undefined;
      const block = fresh ? blockOf(again.reading, fresh) : null;
      if (fresh && block) return setMessage({ text: blockText(block, fresh), tone: 'error' });
      const value = fresh ? newValue(fresh.configured, again.reading.babystepMm) : null;
      if (!fresh || value !== expected) {
        setView({ kind: 'ready', reading: again.reading });
        return setMessage({ text: t('pp.zOffsetSave.changed'), tone: 'error' });
      }
      const sent = await client.sendGcode(applyCommand(fresh, expected));
      const outcome: SaveOutcome = refusalOf(sent) ?? classifySave(sent, await get('/printer/objects/query?configfile=save_config_pending_items'), fresh, expected);
      switch (outcome.kind) {
        case 'forbidden':
          return setMessage({ text: t('pp.zOffsetSave.forbidden'), tone: 'error' });
        case 'rejected':
          return setMessage({ text: t('pp.zOffsetSave.rejected', { message: outcome.message }), tone: 'error' });
        case 'unverified':
          return setMessage({ text: t('pp.zOffsetSave.unverified'), tone: 'error' });
        case 'notQueued':
          return setMessage({ text: t('pp.zOffsetSave.notQueued'), tone: 'error' });
        case 'mismatch':
          return setMessage({ text: t('pp.zOffsetSave.mismatch', { found: showMm(outcome.found, i18n.language), expected: showMm(expected ?? 0, i18n.language) }), tone: 'error' });
        case 'noReply':
          return setMessage({ text: t('pp.zOffsetSave.noReply'), tone: 'error' });
        case 'staged': {
          const change =
            fresh.configured !== null && expected !== null
              ? `${showMm(fresh.configured, i18n.language)} → ${showMm(expected, i18n.language)}`
              : t('pp.zOffsetSave.computedByPrinter');
          setStaged(t('pp.zOffsetSave.staged', { target: nameOf(fresh), change }));
          notifySaveConfigChanged();
        }
      }
    } finally {
      setBusy(false);
    }
  };

  let body: ReactNode;
  let footer: ReactNode = null;
  if (staged) {
    body = (
      <div className="flex flex-col gap-2 text-sm" data-testid="zoffset-staged">
        <p className="text-green-400">{staged}</p>
        <p className="text-muted-foreground">{t('pp.zOffsetSave.writeHint')}</p>
      </div>
    );
    footer = <Button onClick={onClose}>{t('common.done')}</Button>;
  } else if (view.kind === 'reading') {
    body = (
      <span className="flex items-center gap-2 text-sm text-muted-foreground">
        <Spinner size="sm" /> {t('pp.zOffsetSave.reading')}
      </span>
    );
  } else if (view.kind === 'readFailed') {
    body = <p className="text-sm text-red-400">{t('pp.zOffsetSave.readFailed', { error: view.error })}</p>;
    footer = (
      <>
        <Button variant="outline" onClick={onClose}>
          {t('common.close')}
        </Button>
        <Button onClick={() => void read()}>{t('common.retry')}</Button>
      </>
    );
  } else {
    const { reading } = view;
    const plan = planZOffsetSave(reading);
    if (plan.kind === 'unsupported') {
      body = <p className="text-sm">{t('pp.zOffsetSave.unsupported')}</p>;
      footer = <Button onClick={onClose}>{t('common.close')}</Button>;
    } else {
      const entry = plan.targets.find((item) => item.key === chosen) ?? null;
      const block = entry ? blockOf(reading, entry) : null;
      const direction = babystepDirection(reading.babystepMm);
      const amount = formatNumber(round3(Math.abs(reading.babystepMm ?? 0)), 3, i18n.language);
      const activeTool = reading.activeExtruder === 'extruder1' ? 1 : reading.activeExtruder === 'extruder' ? 0 : null;
      const row = (item: SaveTarget) => {
        const value = newValue(item.configured, reading.babystepMm);
        return (
          <span className="flex flex-wrap items-baseline gap-2">
            <strong>{nameOf(item)}</strong>
            {item.tool === null && <span className="text-xs text-muted-foreground">[{item.section}]</span>}
            {item.tool !== null && item.tool === activeTool && <span className="text-xs text-green-400">{t('pp.zOffsetSave.activeHead')}</span>}
            <span className="font-mono text-xs">
              {item.configured !== null && value !== null ? `${showMm(item.configured, i18n.language)} → ${showMm(value, i18n.language)}` : t('pp.zOffsetSave.computedByPrinter')}
            </span>
            {item.staged !== null && <span className="text-xs text-amber-300">{t('pp.zOffsetSave.inQueue', { value: showMm(item.staged, i18n.language) })}</span>}
          </span>
        );
      };
      const move = (delta: number) => {
        const index = plan.targets.findIndex((item) => item.key === chosen);
        setChosen(plan.targets[(index + delta + plan.targets.length) % plan.targets.length]!.key);
      };
      body = (
        <div className="flex flex-col gap-3 text-sm">
          <p>
            {direction === 'farther'
              ? t('pp.zOffsetSave.babystepFarther', { amount })
              : direction === 'closer'
                ? t('pp.zOffsetSave.babystepCloser', { amount })
                : t('pp.zOffsetSave.babystepNone')}
          </p>
          {plan.method === 'idex-stage' ? (
            <div
              role="radiogroup"
              aria-label={t('pp.zOffsetSave.chooseHead')}
              className="flex flex-col gap-1"
              onKeyDown={(event) => {
                if (event.key === 'ArrowDown' || event.key === 'ArrowRight') move(1);
                else if (event.key === 'ArrowUp' || event.key === 'ArrowLeft') move(-1);
                else return;
                event.preventDefault();
              }}
            >
              <span className="text-xs text-muted-foreground">{t('pp.zOffsetSave.chooseHead')}</span>
              {plan.targets.map((item) => (
                <button
                  key={item.key}
                  type="button"
                  role="radio"
                  aria-checked={item.key === chosen}
                  tabIndex={item.key === chosen ? 0 : -1}
                  className={`rounded-lg border px-3 py-2 text-left ${item.key === chosen ? 'border-primary/70 bg-primary/10' : 'border-white/10'}`}
                  onClick={() => setChosen(item.key)}
                >
                  {row(item)}
                </button>
              ))}
            </div>
          ) : (
            plan.targets.map((item) => (
              <div key={item.key} className="rounded-lg border border-white/10 px-3 py-2">
                {row(item)}
              </div>
            ))
          )}
          {entry && entry.method === 'probe' && entry.tool !== null && <p className="text-xs text-amber-300">{t('pp.zOffsetSave.oldModule', { tool: `T${entry.tool}` })}</p>}
          {entry && block && (
            <p className="text-sm text-red-400" data-testid="zoffset-block">
              {blockText(block, entry)}
            </p>
          )}
          {message && (
            <p className={message.tone === 'error' ? 'text-sm text-red-400' : 'text-sm text-green-400'} data-testid="zoffset-message">
              {message.text}
            </p>
          )}
          <p className="text-xs text-muted-foreground">{t('pp.zOffsetSave.queueHint')}</p>
        </div>
      );
      footer = (
        <>
          <Button variant="outline" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button disabled={busy || !entry || block !== null} onClick={() => entry && void submit(reading, entry)} data-testid="zoffset-submit">
            {busy && <Spinner size="sm" />} {t('pp.zOffsetSave.submit')}
          </Button>
        </>
      );
    }
  }

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent size="md" data-testid="dialog-zoffset">
        <DialogHeader>
          <DialogTitle>{t('pp.zOffsetSave.title')}</DialogTitle>
        </DialogHeader>
        <DialogBody>{body}</DialogBody>
        {footer && <DialogFooter>{footer}</DialogFooter>}
      </DialogContent>
    </Dialog>
  );
}
