// The actions of the map's nodes (extruders, the bed and slots), sent through
// the bridge with a toast for each outcome.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../../kit';
import { useToast } from '../../page/ToastProvider';
import { failureText } from '../../widgets/useCommandFeedback';
import { NozzleSettingsDialog, useToolheads } from '../../widgets/NozzleSettingsDialog';
import { toolByIndex } from '../../widgets/toolheads';
import { useReelmarkApi } from './bridge';

export const EXTRUDER_PRESETS = [
  { label: 'PLA', temp: 200 },
  { label: 'PETG', temp: 230 },
  { label: 'ABS', temp: 250 },
  { label: 'pp.materialNylon', temp: 260 },
] as const;
export const BED_PRESETS = [
  { label: 'PLA', temp: 60 },
  { label: 'PETG', temp: 80 },
  { label: 'ABS', temp: 100 },
  { label: 'pp.materialNylon', temp: 90 },
] as const;
export const EXTRUDE_LENGTHS = [5, 10, 20, 30, 50] as const;
export const EXTRUDE_SPEED = 1200;

/** The three lines that extrude (or, negative, retract) on one extruder. */
export const extrudeScript = (extruder: number, lengthMm: number) =>
  [`ACTIVATE_EXTRUDER EXTRUDER=${extruder === 0 ? 'extruder' : `extruder${extruder}`}`, 'M83', `G1 E${lengthMm} F${EXTRUDE_SPEED}`].join('\n');

/** Sends a script through the bridge unless the printer is busy; reports with toasts. */
export function useNodeAction(enabled: boolean) {
  const { t } = useTranslation();
  const toast = useToast();
  const bridge = useReelmarkApi();
  const [running, setRunning] = useState(false);
  /** `failed` names the sentence that says what failed, before the printer's own reason. */
  const send = async (script: string, success: string, failed: string) => {
    if (!enabled) return void toast.warning(t('pp.actionUnavailable'));
    setRunning(true);
    try {
      const answer = await bridge.invoke('send-gcode', script);
      if (answer.success) toast.success(success);
      else toast.error(failureText(t, failed, answer.error, 'pp.commandError'));
    } catch {
      toast.error(t('pp.connectionError'));
    } finally {
      setRunning(false);
    }
  };
  return { send, running };
}

type Send = ReturnType<typeof useNodeAction>['send'];

function Presets({ presets, disabled, onPick }: { presets: typeof EXTRUDER_PRESETS | typeof BED_PRESETS; disabled: boolean; onPick: (label: string, temp: number) => void }) {
  const { t } = useTranslation();
  return (
    <div className="grid grid-cols-2 gap-1.5" data-testid="heat-presets">
      {presets.map((preset) => {
        const label = preset.label.startsWith('pp.') ? t(preset.label) : preset.label;
        return (
          <Button key={preset.label} size="xs" variant="outline" disabled={disabled} onClick={() => onPick(label, preset.temp)} className="justify-between">
            <span>{label}</span>
            <span className="text-[10px] opacity-70">{preset.temp}°</span>
          </Button>
        );
      })}
    </div>
  );
}

export function ExtruderActions({ index, enabled, send }: { index: number; enabled: boolean; send: Send }) {
  const { t } = useTranslation();
  const [length, setLength] = useState<number>(10);
  const [nozzleOpen, setNozzleOpen] = useState(false);
  const tool = toolByIndex(useToolheads(), index);
  return (
    <div className="flex flex-col gap-2">
      {tool && (
        <Button size="xs" variant="ghost" className="self-start" onClick={() => setNozzleOpen(true)}>
          {t('nozzleSettings.change')}
        </Button>
      )}
      <Presets
        presets={EXTRUDER_PRESETS}
        disabled={!enabled}
        onPick={(label, temp) => void send(`M104 S${temp} T${index}`, t('pp.heatingTo', { label, temp }), 'pp.commandFailed.temperature')}
      />
      <div className="flex gap-1" data-testid="extrude-lengths">
        {EXTRUDE_LENGTHS.map((mm) => (
          <Button key={mm} size="xs" variant={length === mm ? 'default' : 'outline'} onClick={() => setLength(mm)}>
            {mm} {t('pp.mm')}
          </Button>
        ))}
      </div>
      <div className="grid grid-cols-2 gap-1.5">
        <Button
          size="xs"
          variant="outline"
          disabled={!enabled}
          onClick={() => void send(extrudeScript(index, length), t('pp.commandSent'), 'pp.commandFailed.extrude')}
          data-testid="extrude"
        >
          {t('pp.extrude')}
        </Button>
        <Button size="xs" variant="outline" disabled={!enabled} onClick={() => void send(extrudeScript(index, -length), t('pp.commandSent'), 'pp.commandFailed.extrude')}>
          {t('pp.retract')}
        </Button>
      </div>
      <Button size="xs" variant="tint-blue" disabled={!enabled} onClick={() => void send(`M104 S0 T${index}`, t('pp.cooling'), 'pp.commandFailed.temperature')}>
        {t('pp.coolDown')}
      </Button>
      {nozzleOpen && tool && <NozzleSettingsDialog tool={tool} onClose={() => setNozzleOpen(false)} />}
    </div>
  );
}

export function BedActions({ enabled, send }: { enabled: boolean; send: Send }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-2">
      <Presets presets={BED_PRESETS} disabled={!enabled} onPick={(label, temp) => void send(`M140 S${temp}`, t('pp.heatingTo', { label, temp }), 'pp.commandFailed.temperature')} />
      <Button size="xs" variant="tint-blue" disabled={!enabled} onClick={() => void send('M140 S0', t('pp.coolingBed'), 'pp.commandFailed.temperature')}>
        {t('pp.coolDown')}
      </Button>
    </div>
  );
}
