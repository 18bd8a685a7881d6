// A QIDI box slot's spool in its popover: the companion's record (total
// weight, grams used, a fresh spool) and the slot's inventory binding.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Input } from '../../../kit';
import { useMoonraker } from '../../../services/printers/moonraker/MoonrakerProvider';
import { useToast } from '../../page/ToastProvider';
import { slotNumberFromId, writeCompanionSpool, type CompanionSpool } from '../companionSpools';
import { useSpoolBinding } from '../inventory/spoolBinding';
import { ReturnToStockForm, SpoolBindForm, unavailableKey } from '../inventory/SpoolForms';
import type { SlotAddress } from '../loadRules';

export const WEIGHT_STEP_G = 50;
const MAX_WEIGHT_G = 10_000;

/** The record written for a total weight: what was used stays used. */
export function companionRecord(totalG: number, usedG: number) {
  return { total_g: totalG, used_g: usedG, remaining_g: Math.max(0, totalG - usedG) };
}

const validTotal = (text: string) => {
  const value = Number(text);
  return Number.isFinite(value) && value > 0 && value <= MAX_WEIGHT_G ? value : null;
};

export function QidiSlotSpool(props: { slotId: string; record: CompanionSpool | null; onChanged: () => void; address: SlotAddress | null; deviceKnown: boolean }) {
  const { t } = useTranslation();
  const toast = useToast();
  const { client } = useMoonraker();
  const slot = slotNumberFromId(props.slotId);
  const total = props.record?.total_g ?? null;
  const used = props.record?.used_g ?? 0;
  const [weight, setWeight] = useState(total === null ? '' : String(total));
  const binding = useSpoolBinding(props.address, props.deviceKnown, true);

  const write = async (body: ReturnType<typeof companionRecord>) => {
    if (slot === null) return;
    const outcome = await writeCompanionSpool(client, slot, body);
    if (outcome === 'ok') props.onChanged();
    else toast.error(t(outcome === 'forbidden' ? 'pp.spoolUpdateForbidden' : 'pp.spoolUpdateFailed'));
  };
  const saveWeight = () => {
    const value = validTotal(weight);
    if (value !== null && value !== total) void write(companionRecord(value, used));
  };

  return (
    <div className="flex flex-col gap-2 border-t border-white/10 pt-2 text-sm" data-testid="qidi-spool">
      <label className="flex flex-col gap-1">
        {t('pp.spoolWeightLabel')}
        <Input
          className="w-28"
          type="number"
          step={WEIGHT_STEP_G}
          min={WEIGHT_STEP_G}
          max={MAX_WEIGHT_G}
          value={weight}
          onChange={(event) => setWeight(event.target.value)}
          onBlur={saveWeight}
          onKeyDown={(event) => event.key === 'Enter' && saveWeight()}
          data-testid="spool-weight"
        />
      </label>
      <div className="flex items-center justify-between gap-2 text-muted-foreground">
        <span>{t('pp.spoolUsed', { grams: Math.round(used) })}</span>
        {total !== null && (
          <Button size="xs" variant="outline" onClick={() => void write(companionRecord(total, 0))} data-testid="spool-fresh">
            {t('pp.spoolFresh')}
          </Button>
        )}
      </div>
      {binding.status === 'loading' ? (
        <span className="text-muted-foreground">{t('common.loading')}</span>
      ) : binding.status !== 'ready' ? (
        <span className="text-muted-foreground" data-testid="inventory-unavailable">
          {t(unavailableKey(binding.status.reason))}
        </span>
      ) : binding.bound ? (
        <ReturnToStockForm code={binding.bound.code} spool={binding.bound} remainingKnown={props.record?.remaining_g != null} onReturn={binding.returnToStock} />
      ) : (
        <SpoolBindForm onBind={binding.bind} />
      )}
    </div>
  );
}
