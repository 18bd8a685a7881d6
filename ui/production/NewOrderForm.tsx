// Queues an order from a G-code file whose hash is computed here, copying
// the file to the queue's printers first when asked.
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { usePrinterContext } from '../services/printers';
import { Alert, Button, Checkbox, Input } from '../kit';
import { formatBytes } from '../kit/format';
import { MoonrakerClient } from '../services/printers/moonraker/client';
import { logger } from '../framework/logger';
import { sha256OfFile } from '../services/gcode/sha256';
import { hubDeviceIdOf, printerTarget } from '../services/printers/endpoint';
import { leadingInteger } from './orderRows';
import { GCODE_EXTENSIONS } from '../services/gcode/fileDrop';
import { stripExtension } from '../services/gcode/fileName';
import { parseDecimal } from '../services/production/inventoryRules';
import { Panel } from './parts';
import { reachPrinter } from '../services/printers/printerCommands';
import type { NewQueueOrder } from '../services/production/productionApi';

export type QueueOrderDraft = NewQueueOrder;

type Outcome = 'sent' | 'refused' | 'unreachable';

export function NewOrderForm({
  token,
  busy,
  uploadTargets,
  onSubmit,
}: {
  token: string;
  busy: boolean;
  uploadTargets: { deviceId: number; name: string }[];
  onSubmit: (draft: QueueOrderDraft) => Promise<void>;
}) {
  const { t, i18n } = useTranslation();
  const { printers } = usePrinterContext();
  const input = useRef<HTMLInputElement>(null);
  const [choice, setChoice] = useState<{ file: File; hash: string } | null>(null);
  const [hashing, setHashing] = useState(false);
  const [name, setName] = useState('');
  const [quantity, setQuantity] = useState('1');
  const [material, setMaterial] = useState('PETG');
  const [price, setPrice] = useState('');
  const [currency, setCurrency] = useState('');
  const [manualHash, setManualHash] = useState('');
  const [distribute, setDistribute] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [copying, setCopying] = useState<{ done: number; total: number } | null>(null);
  const [outcomes, setOutcomes] = useState<Record<number, Outcome> | null>(null);

  const choose = async (file: File | undefined) => {
    if (!file) return;
    setOutcomes(null);
    setError(null);
    setHashing(true);
    try {
      const hash = await sha256OfFile(file);
      setChoice({ file, hash });
      setName((current) => (current.trim() === '' ? stripExtension(file.name) : current));
    } catch (failure) {
      logger.warn('[production] could not hash the chosen file:', failure);
      setError(t('production.newOrder.readFailed'));
      setChoice(null);
    } finally {
      setHashing(false);
      if (input.current) input.current.value = '';
    }
  };

  const copyTo = async (file: File, deviceId: number): Promise<Outcome> => {
    const printer = printers.find((p) => p.source === 'cloud' && hubDeviceIdOf(p) === deviceId);
    const target = printer ? printerTarget(printer) : null;
    if (!target) {
      logger.warn('[production] no address for device', deviceId);
      return 'unreachable';
    }
    try {
      const reached = await reachPrinter(target, { getAuthToken: () => token, getPairedToken: () => null });
      if (!reached) {
        logger.warn('[production] printer unreachable:', deviceId);
        return 'unreachable';
      }
      const client = new MoonrakerClient({ baseUrl: reached.baseUrl, mode: 'remote', getAuthToken: () => reached.headers.Authorization?.slice(7) ?? null });
      const result = await client.uploadFile(file, file.name);
      if (!result.success) {
        logger.warn('[production] upload refused:', result.error);
        return 'refused';
      }
      return 'sent';
    } catch (failure) {
      logger.warn('[production] printer unreachable:', failure);
      return 'unreachable';
    }
  };

  const submit = async () => {
    const hash = choice?.hash ?? manualHash.trim();
    const qty = leadingInteger(quantity);
    const missing = !/^[0-9a-fA-F]{64}$/.test(hash)
      ? t('production.newOrder.choose')
      : name.trim() === ''
        ? t('production.newOrder.name')
        : qty === null || qty < 1
          ? t('production.newOrder.qty')
          : null;
    if (missing) {
      setError(t('production.fillFirst', { field: missing }));
      return;
    }
    setError(null);
    if (distribute && choice && uploadTargets.length > 0) {
      const results: Record<number, Outcome> = {};
      for (const [index, target] of uploadTargets.entries()) {
        setCopying({ done: index, total: uploadTargets.length });
        results[target.deviceId] = await copyTo(choice.file, target.deviceId);
      }
      setCopying(null);
      setOutcomes(results);
    }
    const pricePerKg = price.trim() === '' ? null : parseDecimal(price);
    await onSubmit({
      name: name.trim(),
      gcode_hash: hash,
      quantity: qty!,
      material_type: material.trim(),
      material_price_per_kg: pricePerKg,
      material_currency: currency.trim() === '' ? null : currency.trim(),
    });
    setChoice(null);
    setManualHash('');
    setName('');
    setQuantity('1');
  };

  const missed = outcomes ? uploadTargets.filter((target) => outcomes[target.deviceId] !== 'sent') : [];
  return (
    <Panel title={t('production.newOrder.file')} data-testid="new-order-form">
      <div className="flex flex-col gap-3 text-[13px]">
        <input ref={input} type="file" hidden accept={GCODE_EXTENSIONS.join(',')} onChange={(event) => void choose(event.target.files?.[0])} data-testid="new-order-file" />
        {hashing ? (
          <span>{t('production.newOrder.hashing')}</span>
        ) : choice ? (
          <div className="flex flex-wrap items-center gap-2" data-testid="chosen-file">
            <span className="font-semibold">{choice.file.name}</span>
            <span className="text-muted-foreground">{formatBytes(choice.file.size, i18n.language)}</span>
            <span className="font-mono text-muted-foreground">{choice.hash.slice(0, 12)}…</span>
            <Button size="xs" variant="ghost" onClick={() => input.current?.click()}>
              {t('production.newOrder.replace')}
            </Button>
            <Button size="xs" variant="ghost" onClick={() => setChoice(null)}>
              {t('production.newOrder.remove')}
            </Button>
          </div>
        ) : (
          <Button size="sm" variant="outline" className="self-start" onClick={() => input.current?.click()}>
            {t('production.newOrder.choose')}
          </Button>
        )}
        {choice && uploadTargets.length > 0 && (
          <label className="flex items-center gap-2">
            <Checkbox checked={distribute} onCheckedChange={(value) => setDistribute(value === true)} />
            {t('production.newOrder.distribute', { count: uploadTargets.length })}
          </label>
        )}
        <div className="grid gap-2 sm:grid-cols-[1fr_120px]">
          <Input label={t('production.newOrder.name')} value={name} maxLength={256} onChange={(event) => setName(event.target.value)} data-testid="order-name" />
          <Input label={t('production.newOrder.qty')} inputMode="numeric" value={quantity} onChange={(event) => setQuantity(event.target.value)} data-testid="order-qty" />
        </div>
        <p className="text-muted-foreground">{t('production.newOrder.qtyHint')}</p>
        <details>
          <summary className="cursor-pointer">{t('production.newOrder.cost')}</summary>
          <div className="mt-2 grid gap-2 sm:grid-cols-3">
            <Input label={t('production.newOrder.material')} value={material} maxLength={32} onChange={(event) => setMaterial(event.target.value)} />
            <Input label={t('production.newOrder.price')} inputMode="decimal" value={price} onChange={(event) => setPrice(event.target.value)} />
            <Input label={t('production.newOrder.currency')} value={currency} maxLength={3} onChange={(event) => setCurrency(event.target.value)} />
          </div>
          <p className="mt-1 text-muted-foreground">{t('production.hint.price')}</p>
        </details>
        <details>
          <summary className="cursor-pointer">{t('production.newOrder.manual')}</summary>
          <Input
            className="mt-2"
            label={t('production.newOrder.hash')}
            value={manualHash}
            disabled={choice !== null}
            onChange={(event) => setManualHash(event.target.value)}
            data-testid="order-hash"
          />
        </details>
        {error && (
          <p className="text-accent-rose" data-testid="order-error">
            {error}
          </p>
        )}
        {copying && <p>{t('production.newOrder.sending', copying)}</p>}
        {outcomes && missed.length === 0 && (
          <p className="text-accent-emerald" data-testid="copy-result">
            {t('production.newOrder.allSent', { count: uploadTargets.length })}
          </p>
        )}
        {outcomes && missed.length > 0 && (
          <Alert variant="warning" data-testid="copy-result">
            {t('production.newOrder.someMissing', { printers: missed.map((m) => m.name).join(', ') })}
          </Alert>
        )}
        <Button size="sm" className="self-start" disabled={busy || copying !== null} onClick={() => void submit()} data-testid="queue-order">
          {t('production.newOrder.submit')}
        </Button>
      </div>
    </Panel>
  );
}
