// The inventory forms of a slot: binding a spool by its number or code, and
// returning the bound spool to stock with its weight.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Input } from '../../../kit';
import { gramsFromReading } from '../../../services/production/inventoryRules';
import type { Spool } from '../../../services/production/inventoryApi';
import type { BindOutcome, ReturnOutcome, UnavailableReason } from './spoolBinding';

const UNAVAILABLE_KEY: Record<UnavailableReason, string> = {
  no_device: 'noDevice',
  no_slot: 'noSlot',
  not_deployed: 'notDeployed',
  forbidden: 'forbidden',
  unreachable: 'unreachable',
};
/** The text key saying why the inventory cannot be used for a slot. */
export const unavailableKey = (reason: UnavailableReason) => `pp.picker.unavailable.${UNAVAILABLE_KEY[reason]}`;

const RETURN_TEXT: Record<ReturnOutcome, string> = { ok: 'pp.flReturnDone', role: 'pp.flReturnRole', failed: 'pp.flReturnFailed' };
const BIND_TEXT: Record<BindOutcome, string> = { ok: 'pp.spoolBound', role: 'pp.spoolBindRole', missing: 'pp.spoolBindMissing', failed: 'pp.spoolBindFailed' };

/** Whether the weight asked for is the scale reading with the spool, else the filament left. */
export const asksScaleReading = (remainingKnown: boolean, spool: Pick<Spool, 'spool_weight_g'> | null) => !remainingKnown && (spool?.spool_weight_g ?? 0) > 0;

/** The grams to return from the field: null for none, undefined when it does not read. */
export function returnedGrams(text: string, scale: boolean, spool: Pick<Spool, 'spool_weight_g'> | null): number | null | undefined {
  if (text.trim() === '') return null;
  return gramsFromReading(text, scale ? (spool?.spool_weight_g ?? null) : null) ?? undefined;
}

export function ReturnToStockForm(props: { code: string; spool: Spool | null; remainingKnown: boolean; onReturn: (grams: number | null, code: string) => Promise<ReturnOutcome> }) {
  const { t } = useTranslation();
  const [weight, setWeight] = useState('');
  const [note, setNote] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  // Once in stock the spool is not returned again (the inventory would refuse it and ask to try again).
  const [returned, setReturned] = useState(false);
  const scale = asksScaleReading(props.remainingKnown, props.spool);
  const submit = async () => {
    const grams = returnedGrams(weight, scale, props.spool);
    if (grams === undefined) return setNote(t('pp.flReturnInvalid'));
    setSending(true);
    const outcome = await props.onReturn(grams, props.code);
    setSending(false);
    setReturned(outcome === 'ok');
    setNote(t(RETURN_TEXT[outcome], { code: props.code }));
  };
  return (
    <div className="flex flex-col gap-2 rounded-xl border border-white/10 p-3 text-sm" data-testid="return-form">
      <span>{t('pp.flReturnTitle', { code: props.code })}</span>
      <label className="flex items-center justify-between gap-3">
        {t(scale ? 'pp.flReturnScale' : 'pp.flReturnNet')}
        <Input className="w-28" inputMode="decimal" value={weight} disabled={returned} onChange={(event) => setWeight(event.target.value)} data-testid="return-weight" />
      </label>
      <Button size="xs" variant="outline" className="self-end" disabled={sending || returned} onClick={() => void submit()} data-testid="return-save">
        {t('pp.flReturnSave')}
      </Button>
      {note && (
        <span className="text-muted-foreground" data-testid="return-note">
          {note}
        </span>
      )}
    </div>
  );
}

export function SpoolBindForm({ onBind }: { onBind: (query: string) => Promise<BindOutcome> }) {
  const { t } = useTranslation();
  const [code, setCode] = useState('');
  const [note, setNote] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const submit = async () => {
    setSending(true);
    const outcome = await onBind(code);
    setSending(false);
    setNote(t(BIND_TEXT[outcome]));
  };
  return (
    <div className="flex flex-col gap-2 text-sm" data-testid="bind-form">
      <label className="flex flex-col gap-1">
        {t('pp.spoolBindCode')}
        <Input value={code} onChange={(event) => setCode(event.target.value)} data-testid="bind-code" />
      </label>
      <Button size="xs" variant="outline" className="self-end" disabled={sending || !code.trim()} onClick={() => void submit()} data-testid="bind-save">
        {t('pp.spoolBind')}
      </Button>
      {note && <span className="text-muted-foreground">{note}</span>}
    </div>
  );
}
