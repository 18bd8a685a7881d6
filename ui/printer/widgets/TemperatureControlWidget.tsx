// Heating control: a card per heater, material presets, cooldown and PID tuning.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, prefersReducedMotion, useConfirm } from '../../kit';
import { heaterLimits } from '../../services/printers/heaterLimits';
import { useElementWidth } from '../hooks/useElementWidth';
import { useHeaters } from '../hooks/useHeaters';
import { useConfigSettings, usePrinterState } from '../../services/printers/page/contexts';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { HeaterCard } from './HeaterCard';
import { HEATER_CARDS, heaterGridColumns, pidTarget, type HeaterCardDef, type PidHeater } from './heaterCards';
import { MaterialProfileDialog } from './MaterialProfileDialog';
import type { Plastic } from './plastics';
import { useCommandFeedback } from './useCommandFeedback';

const FLASH_STEP_MS = 90;
const RICH_HAZE_MAX = 3;

export default function TemperatureControlWidget() {
  const { t } = useTranslation();
  const { client, status } = useMoonraker();
  const { canControl, isPrinting, liveState } = usePrinterState();
  const heaters = useHeaters();
  const settings = useConfigSettings();
  const limits = heaterLimits(settings, status?.temperatures.genericHeaters ?? []);
  const run = useCommandFeedback('temperature', 'pp.commandFailed.temperature');
  const { confirm, dialog } = useConfirm();
  const { ref, width } = useElementWidth();
  const [profileOpen, setProfileOpen] = useState(false);
  const [profileName, setProfileName] = useState<string | null>(null);
  const [flashes, setFlashes] = useState<Record<string, number>>({});
  const flashTimers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => flashTimers.current.forEach(clearTimeout), []);

  const cards = HEATER_CARDS.filter((card) => heaters[card.id] !== null);
  const heating = cards.filter((card) => heaters[card.id]?.isHeating).length;
  const haze = heating > RICH_HAZE_MAX || prefersReducedMotion() ? 'subtle' : 'rich';
  const columns = heaterGridColumns(cards.length, width);

  const setters: Record<HeaterCardDef['id'], (target: number) => Promise<void>> = {
    extruder: (target) => heaters.setExtruderTemp(target, 0),
    extruder1: (target) => heaters.setExtruderTemp(target, 1),
    bed: heaters.setBedTemp,
    chamber: heaters.setChamberTemp,
    dryingChamber1: heaters.setDryingChamber1Temp,
    dryingChamber2: heaters.setDryingChamber2Temp,
  };

  const choose = async (plastic: Plastic) => {
    setProfileOpen(false);
    setProfileName(plastic.name);
    const withChamber = plastic.chamber !== undefined && heaters.chamber !== null;
    await run(async () => {
      await heaters.setExtruderTemp(plastic.nozzle);
      await heaters.setBedTemp(plastic.bed);
      if (withChamber) await heaters.setChamberTemp(plastic.chamber!);
    });
    const order: HeaterCardDef['id'][] = withChamber ? ['extruder', 'bed', 'chamber'] : ['extruder', 'bed'];
    order.forEach((id, index) => flashTimers.current.push(setTimeout(() => setFlashes((current) => ({ ...current, [id]: (current[id] ?? 0) + 1 })), index * FLASH_STEP_MS)));
  };

  const cooldown = async () => {
    if (isPrinting && !(await confirm({ title: t('pp.cooldownConfirmTitle'), message: t('pp.cooldownConfirmMessage'), confirmLabel: t('pp.cooldownConfirmYes'), danger: true })))
      return;
    if (await run(heaters.cooldown)) setProfileName(null);
  };

  const pid = async (heater: PidHeater, label: string, current: number | undefined) => {
    const target = pidTarget(heater, current);
    const asked = await confirm({ title: t('pp.pidCalibrate'), message: t('pp.pidCalibrateConfirm', { heater: label, target }), danger: isPrinting });
    if (!asked) return;
    await run(async () => {
      const result = await client.pidCalibrate(heater, target);
      if (!result.success) throw new Error(result.error);
    }, 'pp.commandFailed.settings');
  };

  const pidButtons: { heater: PidHeater; label: string; current: number | undefined; shown: boolean }[] = [
    { heater: 'extruder', label: t('pp.hotend'), current: heaters.extruder?.target, shown: heaters.extruder !== null },
    { heater: 'extruder1', label: `${t('pp.hotend')} 2`, current: heaters.extruder1?.target, shown: heaters.extruder1 !== null },
    { heater: 'heater_bed', label: t('pp.bed'), current: heaters.bed?.target, shown: heaters.bed !== null },
  ];

  return (
    <div className="flex flex-col gap-3 p-3" data-testid="widget-temperature-control">
      <div ref={ref} className="grid gap-2" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}>
        {cards.map((card) => (
          <HeaterCard
            key={card.id}
            card={card}
            heater={heaters[card.id]!}
            limit={limits[card.limit]}
            disabled={!canControl}
            haze={haze}
            flash={flashes[card.id] ?? 0}
            stale={liveState === 'offline'}
            onApply={(target) => void run(() => setters[card.id](target))}
          />
        ))}
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <Button size="xs" variant="outline" disabled={!canControl} onClick={() => setProfileOpen(true)} data-testid="select-profile">
          {profileName ?? t('pp.selectProfile')}
        </Button>
        <Button size="xs" variant="destructive" disabled={!canControl} title={t('pp.cooling')} onClick={() => void cooldown()} data-testid="heaters-stop">
          {t('pp.stop')}
        </Button>
        <span className="ml-auto text-xs text-muted-foreground">{t('pp.pidCalibrate')}</span>
        {pidButtons
          .filter((button) => button.shown)
          .map((button) => (
            <Button
              key={button.heater}
              size="xs"
              variant="ghost"
              disabled={!canControl}
              onClick={() => void pid(button.heater, button.label, button.current)}
              data-testid={`pid-${button.heater}`}
            >
              {button.label}
            </Button>
          ))}
      </div>
      <MaterialProfileDialog open={profileOpen} onClose={() => setProfileOpen(false)} hasChamber={heaters.chamber !== null} onChoose={(plastic) => void choose(plastic)} />
      {dialog}
    </div>
  );
}
