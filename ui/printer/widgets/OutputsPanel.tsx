// Fans, output pins and LEDs: sliders sent 150 ms after the last change,
// switches and colour pickers.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Switch } from '../../kit';
import { useDashboardEmbed } from '../../services/printers/page/embed';
import { fanSpeedGcode, setLedGcode, setPinGcode } from '../hooks/gcodeBuilder';
import { usePrinterState } from '../../services/printers/page/contexts';
import { fromHexColour, toHexColour, type Fan, type Led, type OutputPin } from '../../services/printers/moonraker/klipperObjects';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { withPwmFlag } from './auxiliary';
import { useCommandFeedback } from './useCommandFeedback';

const SEND_DELAY_MS = 150;

/** A 0…100 % slider that shows a change at once and sends it after a pause; printer updates do not move it while dragging. */
function PercentSlider({ label, value, disabled, onSend, testId }: { label: string; value: number; disabled: boolean; onSend: (fraction: number) => void; testId: string }) {
  const [local, setLocal] = useState<number | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  const shown = local ?? Math.round(value * 100);
  return (
    <label className="flex items-center gap-2">
      <span className="w-28 truncate">{label}</span>
      <input
        type="range"
        min={0}
        max={100}
        value={shown}
        disabled={disabled}
        className="flex-1"
        data-testid={testId}
        onChange={(event) => {
          const next = Number(event.target.value);
          setLocal(next);
          clearTimeout(timer.current);
          timer.current = setTimeout(() => {
            onSend(next / 100);
            setLocal(null);
          }, SEND_DELAY_MS);
        }}
      />
      <span className="w-10 text-right font-mono">{shown}%</span>
    </label>
  );
}

/** A colour input that reports the colour once the choice is complete (the native change event). */
function ColourPicker({ value, disabled, onCommit, testId }: { value: string; disabled: boolean; onCommit: (colour: string) => void; testId: string }) {
  const input = useRef<HTMLInputElement>(null);
  const latest = useRef(onCommit);
  latest.current = onCommit;
  useEffect(() => {
    const node = input.current;
    if (!node) return;
    const commit = () => latest.current(node.value);
    node.addEventListener('change', commit);
    return () => node.removeEventListener('change', commit);
  }, []);
  return <input ref={input} type="color" disabled={disabled} defaultValue={value} data-testid={testId} />;
}

export default function OutputsPanel() {
  const { t } = useTranslation();
  const { client, status, outputPinPwm } = useMoonraker();
  const { canControl } = usePrinterState();
  const { embedded } = useDashboardEmbed();
  const run = useCommandFeedback('outputs', 'pp.commandFailed.output');
  const fans: Fan[] = status?.fans ?? [];
  const pins: OutputPin[] = (status?.outputPins ?? []).map((pin) => withPwmFlag(pin, outputPinPwm));
  const leds: Led[] = status?.leds ?? [];
  const send = (script: string) =>
    void run(async () => {
      const result = await client.sendGcode(script);
      if (!result.success) throw new Error(result.error);
    });

  if (!fans.length && !pins.length && !leds.length) {
    if (!embedded) return null;
    return (
      <div className="p-3 text-xs text-muted-foreground" data-testid="widget-outputs">
        {t('pp.noFans')}
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-2 p-3 text-xs" data-testid="widget-outputs">
      <span className="text-sm font-medium">{t('pp.outputs')}</span>
      {fans.map((fan) =>
        fan.controllable ? (
          <PercentSlider
            key={fan.name}
            label={fan.label}
            value={fan.speed}
            disabled={!canControl}
            onSend={(fraction) => send(fanSpeedGcode(fan, fraction))}
            testId={`fan-${fan.label}`}
          />
        ) : (
          <div key={fan.name} className="flex items-center gap-2">
            <span className="w-28 truncate">{fan.label}</span>
            <span className="h-1.5 flex-1 overflow-hidden rounded bg-white/10">
              <span className="block h-full bg-sky-400" style={{ width: `${Math.round(fan.speed * 100)}%` }} />
            </span>
            <span className="text-muted-foreground">
              {Math.round(fan.speed * 100)}% · {t('pp.fanAuto')}
            </span>
          </div>
        ),
      )}
      {pins.map((pin) =>
        pin.pwm ? (
          <PercentSlider
            key={pin.name}
            label={pin.label}
            value={pin.value}
            disabled={!canControl}
            onSend={(fraction) => send(setPinGcode(pin.label, fraction))}
            testId={`pin-${pin.label}`}
          />
        ) : (
          <label key={pin.name} className="flex items-center gap-2">
            <span className="w-28 truncate">{pin.label}</span>
            <Switch checked={pin.value > 0.5} disabled={!canControl} onCheckedChange={(on) => send(setPinGcode(pin.label, on ? 1 : 0))} data-testid={`pin-${pin.label}`} />
          </label>
        ),
      )}
      {leds.map((led) => (
        <div key={led.name} className="flex items-center gap-2">
          <span className="w-28 truncate">{led.label}</span>
          <ColourPicker
            value={toHexColour(led.r, led.g, led.b)}
            disabled={!canControl}
            onCommit={(colour) => send(setLedGcode(led.label, { ...fromHexColour(colour), w: led.w }))}
            testId={`led-${led.label}`}
          />
          {led.hasWhite && (
            <label className="flex flex-1 items-center gap-2">
              {t('pp.white')}
              <input
                type="range"
                min={0}
                max={100}
                defaultValue={Math.round(led.w * 100)}
                disabled={!canControl}
                className="flex-1"
                onChange={(event) => send(setLedGcode(led.label, { r: led.r, g: led.g, b: led.b, w: Number(event.target.value) / 100 }))}
              />
            </label>
          )}
        </div>
      ))}
    </div>
  );
}
