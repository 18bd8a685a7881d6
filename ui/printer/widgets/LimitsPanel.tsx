// Machine limits set at run time: four sliders and Apply.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../kit';
import { usePrinterState } from '../../services/printers/page/contexts';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { limitMaxima, sliderText, type Limits } from './motion';
import { useCommandFeedback } from './useCommandFeedback';

const SLIDERS: { key: keyof Limits; labelKey: string; unit: string; step: number }[] = [
  { key: 'velocity', labelKey: 'pp.maxVelocity', unit: 'mm/s', step: 10 },
  { key: 'accel', labelKey: 'pp.maxAccel', unit: 'mm/s²', step: 100 },
  { key: 'squareCornerVelocity', labelKey: 'pp.squareCornerVelocity', unit: 'mm/s', step: 0.5 },
  { key: 'accelToDecel', labelKey: 'pp.accelToDecel', unit: 'mm/s²', step: 100 },
];

export default function LimitsPanel() {
  const { t, i18n } = useTranslation();
  const { client } = useMoonraker();
  const { canControl } = usePrinterState();
  const run = useCommandFeedback('limits', 'pp.commandFailed.limits');
  const [values, setValues] = useState<Limits | null>(null);
  const [maxima, setMaxima] = useState<Limits | null>(null);

  useEffect(() => {
    let live = true;
    void (async () => {
      const current = await client.getVelocityLimits();
      if (!live || !current.success) return;
      const limits = {
        velocity: current.data.maxVelocity,
        accel: current.data.maxAccel,
        squareCornerVelocity: current.data.squareCornerVelocity,
        accelToDecel: current.data.accelToDecel,
      };
      setValues(limits);
      const settings = await client.get<{ status?: { configfile?: { settings?: unknown } } }>('/printer/objects/query?configfile=settings');
      if (live) setMaxima(limitMaxima(settings.success ? settings.data?.status?.configfile?.settings : null, limits));
    })();
    return () => {
      live = false;
    };
  }, [client]);

  const apply = () =>
    values &&
    void run(async () => {
      const result = await client.setVelocityLimit({
        velocity: Math.round(values.velocity),
        accel: Math.round(values.accel),
        squareCornerVelocity: values.squareCornerVelocity,
        accelToDecel: Math.round(values.accelToDecel),
      });
      if (!result.success) throw new Error(result.error);
    });

  const disabled = !canControl || !values;
  return (
    <div className="flex flex-col gap-3 p-3" data-testid="widget-limits">
      <span className="text-sm font-medium">{t('pp.machineLimits')}</span>
      {SLIDERS.map(({ key, labelKey, unit, step }) => {
        const value = values?.[key] ?? 0;
        const max = Math.max(maxima?.[key] ?? value, value);
        return (
          <label key={key} className="flex flex-col gap-1 text-xs">
            <span className="flex justify-between">
              <span className="text-muted-foreground">{t(labelKey)}</span>
              <span className="font-mono">
                {sliderText(value, step, i18n.language)} {unit}
              </span>
            </span>
            <input
              type="range"
              min={0}
              max={max}
              step={step}
              value={value}
              disabled={disabled}
              data-testid={`limit-${key}`}
              onChange={(event) => setValues((current) => current && { ...current, [key]: Number(event.target.value) })}
            />
          </label>
        );
      })}
      <Button size="xs" disabled={disabled} onClick={apply} data-testid="limits-apply">
        {t('pp.apply')}
      </Button>
    </div>
  );
}
