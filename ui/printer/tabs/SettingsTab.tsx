// Per-printer run-time settings and maintenance actions in six cards.
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, Input, useConfirm } from '../../kit';
import { useMotion } from '../hooks/useMotion';
import { usePrinterState } from '../../services/printers/page/contexts';
import { useZMovingPart } from '../hooks/useZMovingPart';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import type { Result } from '../../services/printers/moonraker/client';
import { useCommandFeedback } from '../widgets/useCommandFeedback';
import { readFilamentPrice, setFilamentPrice } from '../../services/production/filamentCost';
import { digitsOnly, pressureAdvanceCommand, velocityLimitCommands } from './settingsRules';

function SettingsCard({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-3 rounded-2xl border border-white/10 bg-white/[0.03] p-4 text-xs">
      <h2 className="text-sm font-medium">{title}</h2>
      {children}
    </section>
  );
}

function PercentCard({
  label,
  min,
  max,
  presets,
  onApply,
  disabled,
  testId,
}: {
  label: string;
  min: number;
  max: number;
  presets: number[];
  onApply: (value: number) => void;
  disabled: boolean;
  testId: string;
}) {
  const { t } = useTranslation();
  const [value, setValue] = useState(100);
  return (
    <div className="flex flex-col gap-2">
      <span className="flex justify-between">
        <span className="text-muted-foreground">{label}</span>
        <span className="font-mono">{value}%</span>
      </span>
      <input type="range" min={min} max={max} value={value} disabled={disabled} onChange={(event) => setValue(Number(event.target.value))} data-testid={`${testId}-slider`} />
      <div className="flex flex-wrap gap-1">
        {presets.map((preset) => (
          <Button key={preset} size="xs" variant={preset === value ? 'default' : 'ghost'} disabled={disabled} onClick={() => setValue(preset)}>
            {preset}%
          </Button>
        ))}
        <Button size="xs" className="ml-auto" disabled={disabled} onClick={() => onApply(value)} data-testid={`${testId}-apply`}>
          {t('pp.apply')}
        </Button>
      </div>
    </div>
  );
}

const limitText = (value: number | undefined) => (value === undefined ? '' : String(Math.round(value)));

export default function SettingsTab() {
  const { t } = useTranslation();
  const { client, status, isConnected, wsConnected, error } = useMoonraker();
  const { canControl, klipperState } = usePrinterState();
  const motion = useMotion();
  const zPart = useZMovingPart();
  const run = useCommandFeedback('settings', 'pp.commandFailed.settings');
  const { confirm, dialog } = useConfirm();
  const [moonrakerVersion, setMoonrakerVersion] = useState<string | null>(null);
  const [advance, setAdvance] = useState('');
  const [smooth, setSmooth] = useState('');
  // The limits show the printer's until the user edits them; a later status never replaces what was
  // typed, and a sent edit hands the inputs back to the printer's values.
  const [typedVelocity, setVelocity] = useState<string | null>(null);
  const [typedAccel, setAccel] = useState<string | null>(null);
  const [price, setPrice] = useState(() => String(readFilamentPrice() ?? ''));
  const velocity = typedVelocity ?? limitText(status?.toolhead.maxVelocity);
  const accel = typedAccel ?? limitText(status?.toolhead.maxAccel);

  useEffect(() => {
    let live = true;
    void client.getServerInfo().then((result) => live && result.success && setMoonrakerVersion(result.data.moonrakerVersion || null));
    return () => {
      live = false;
    };
  }, [client]);

  const send = (script: string) => run(() => check(client.sendGcode(script)));
  const applyLimits = async () => {
    const sent = await Promise.all(velocityLimitCommands(velocity, accel).map(send));
    if (!sent.every(Boolean)) return;
    setVelocity(null);
    setAccel(null);
  };
  const check = async (call: Promise<Result<unknown>>) => {
    const result = await call;
    if (!result.success) throw new Error(result.error);
  };
  const ask = async (title: string, message: string, confirmLabel: string, action: () => Promise<unknown>) => {
    if (await confirm({ title, message, confirmLabel, danger: true })) await action();
  };

  const stateColour = klipperState === 'ready' ? 'text-green-400' : klipperState === 'error' ? 'text-red-400' : 'text-amber-300';
  const connection = (up: boolean) => <span className={up ? 'text-green-400' : 'text-red-400'}>{t(up ? 'printerInfo.connected' : 'printerInfo.noConnection')}</span>;
  const partLabel = (part: 'bed' | 'toolhead') => t(part === 'bed' ? 'pp.zMovingPartBed' : 'pp.zMovingPartToolhead');
  const choices: { value: 'bed' | 'toolhead' | null; label: string }[] = [
    { value: null, label: `${t('pp.zMovingPartAuto')} · ${partLabel(zPart.part)}` },
    { value: 'bed', label: t('pp.zMovingPartBed') },
    { value: 'toolhead', label: t('pp.zMovingPartToolhead') },
  ];

  return (
    <div className="grid gap-4 p-1 md:grid-cols-2" data-testid="tab-settings">
      <SettingsCard title={t('pp.systemAndConnection')}>
        <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1">
          <dt className="text-muted-foreground">Klipper</dt>
          <dd className={stateColour}>{klipperState}</dd>
          <dt className="text-muted-foreground">REST API</dt>
          <dd>{connection(isConnected)}</dd>
          <dt className="text-muted-foreground">WebSocket</dt>
          <dd>{connection(wsConnected)}</dd>
          <dt className="text-muted-foreground">Moonraker</dt>
          <dd className="font-mono">{moonrakerVersion ?? '—'}</dd>
        </dl>
        {error && <p className="text-red-400">{error}</p>}
        <div className="flex flex-wrap gap-2">
          <Button
            size="xs"
            variant="outline"
            onClick={() => void ask(t('pp.restartKlipperTitle'), t('pp.restartKlipperMessage'), t('pp.restartKlipperConfirm'), () => send('RESTART'))}
            data-testid="settings-restart"
          >
            Klipper Restart
          </Button>
          <Button
            size="xs"
            variant="outline"
            onClick={() => void ask('Firmware Restart', t('pp.firmwareRestartMessage'), 'Firmware Restart', () => run(() => check(motion.firmwareRestart())))}
          >
            Firmware Restart
          </Button>
          <Button
            size="xs"
            variant="outline"
            disabled={!canControl}
            onClick={() => void ask(t('pp.disableMotorsTitle'), t('pp.disableMotorsMessage'), t('pp.disableMotorsConfirm'), () => send('M84'))}
            data-testid="settings-motors-off"
          >
            {t('pp.motorsOff')}
          </Button>
        </div>
      </SettingsCard>

      <SettingsCard title={t('pp.speedAndFlow')}>
        <PercentCard
          label={t('pp.speedFactor')}
          min={10}
          max={300}
          presets={[50, 100, 150, 200]}
          disabled={!canControl}
          onApply={(value) => void run(() => check(motion.setSpeedFactor(value)))}
          testId="speed"
        />
        <PercentCard
          label={t('pp.flowFactor')}
          min={50}
          max={200}
          presets={[75, 95, 100, 105]}
          disabled={!canControl}
          onApply={(value) => void run(() => check(motion.setFlowFactor(value)))}
          testId="flow"
        />
      </SettingsCard>

      <SettingsCard title="Pressure Advance">
        <div className="grid grid-cols-2 gap-2">
          <label className="flex flex-col gap-1">
            <span className="text-muted-foreground">Advance</span>
            <Input inputMode="decimal" placeholder="0.04" value={advance} disabled={!canControl} onChange={(event) => setAdvance(event.target.value)} data-testid="pa-advance" />
          </label>
          <label className="flex flex-col gap-1">
            <span className="text-muted-foreground">Smooth Time</span>
            <Input inputMode="decimal" placeholder="0.04" value={smooth} disabled={!canControl} onChange={(event) => setSmooth(event.target.value)} data-testid="pa-smooth" />
          </label>
        </div>
        <Button
          size="xs"
          className="self-end"
          disabled={!canControl}
          data-testid="pa-apply"
          onClick={() => {
            const command = pressureAdvanceCommand(advance, smooth, status?.toolhead.activeExtruder || null);
            if (command) void send(command);
          }}
        >
          {t('pp.apply')}
        </Button>
      </SettingsCard>

      <SettingsCard title={t('pp.motionLimits')}>
        <div className="grid grid-cols-2 gap-2">
          <label className="flex flex-col gap-1">
            <span className="text-muted-foreground">{t('pp.maxVelocity')}</span>
            <Input
              inputMode="numeric"
              placeholder="300"
              value={velocity}
              disabled={!canControl}
              onChange={(event) => setVelocity(digitsOnly(event.target.value))}
              data-testid="limit-velocity-input"
            />
          </label>
          <label className="flex flex-col gap-1">
            <span className="text-muted-foreground">{t('pp.maxAccel')}</span>
            <Input
              inputMode="numeric"
              placeholder="3000"
              value={accel}
              disabled={!canControl}
              onChange={(event) => setAccel(digitsOnly(event.target.value))}
              data-testid="limit-accel-input"
            />
          </label>
        </div>
        <span className="text-muted-foreground">{t('pp.limitsHint')}</span>
        <Button size="xs" className="self-end" disabled={!canControl} onClick={() => void applyLimits()} data-testid="settings-limits-apply">
          {t('pp.apply')}
        </Button>
      </SettingsCard>

      <SettingsCard title={t('pp.settingsMaterials')}>
        <label className="flex flex-col gap-1">
          <span className="text-muted-foreground">{t('pp.settingsFilamentPrice')}</span>
          <Input
            type="number"
            step={10}
            placeholder="—"
            value={price}
            onChange={(event) => {
              setPrice(event.target.value);
              setFilamentPrice(event.target.value.trim() === '' ? null : Number(event.target.value));
            }}
            data-testid="filament-price"
          />
        </label>
        <span className="text-muted-foreground">{t('pp.settingsFilamentPriceHint')}</span>
      </SettingsCard>

      <SettingsCard title={t('pp.zDirection')}>
        <span className="text-muted-foreground">{t('pp.zMovingPartLabel')}</span>
        <div className="flex flex-wrap gap-1" role="radiogroup" aria-label={t('pp.zMovingPartLabel')}>
          {choices.map((choice) => (
            <Button
              key={choice.value ?? 'auto'}
              size="xs"
              role="radio"
              aria-checked={zPart.override === choice.value}
              variant={zPart.override === choice.value ? 'default' : 'ghost'}
              className={cn(zPart.override === choice.value && 'ring-1 ring-primary')}
              onClick={() => zPart.setOverride(choice.value)}
              data-testid={`z-part-${choice.value ?? 'auto'}`}
            >
              {choice.label}
            </Button>
          ))}
        </div>
        <span className="text-muted-foreground">{t('pp.zMovingPartHint')}</span>
        <span className="text-muted-foreground">{t('pp.zMovingPartProfile', { value: zPart.fromProfile ? partLabel(zPart.fromProfile) : t('pp.zMovingPartProfileUnset') })}</span>
      </SettingsCard>
      {dialog}
    </div>
  );
}
