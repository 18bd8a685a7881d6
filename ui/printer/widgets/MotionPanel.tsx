// Axis control: typed coordinates, jog pad, homing, levelling, E-STOP and
// the live Z offset with its save dialog.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, formatNumber, useConfirm } from '../../kit';
import { zJogDirection } from '../hooks/gcodeBuilder';
import { useKlipperObjects } from '../hooks/useKlipperObjects';
import { useMotion } from '../hooks/useMotion';
import { usePrinterState } from '../../services/printers/page/contexts';
import { useZMovingPart } from '../hooks/useZMovingPart';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import type { Result } from '../../services/printers/moonraker/client';
import { axisSpeed, DEFAULT_STEP, jogHint, positionValue, sanitisePosition, STEPS, XY_SPEED, Z_ADJUSTMENTS, Z_SPEED, zOffsetText } from './motion';
import { useCommandFeedback } from './useCommandFeedback';
import { ZOffsetSaveDialog } from './ZOffsetSaveDialog';

type Axis = 'x' | 'y' | 'z';

function PositionField({ axis, value, disabled, onMove }: { axis: Axis; value: number; disabled: boolean; onMove: (value: number) => void }) {
  const { t, i18n } = useTranslation();
  const [text, setText] = useState<string | null>(null);
  const label = axis.toUpperCase();
  if (text !== null)
    return (
      <input
        autoFocus
        aria-label={t('pp.moveToPosition', { axis: label })}
        title={t('pp.moveToPosition', { axis: label })}
        data-testid={`position-input-${axis}`}
        className="w-full rounded-md border border-primary/60 bg-black/30 px-2 py-1 font-mono text-sm outline-none"
        value={text}
        onChange={(event) => setText(sanitisePosition(event.target.value))}
        onKeyDown={(event) => {
          if (event.key === 'Escape') setText(null);
          if (event.key !== 'Enter') return;
          const target = positionValue(text);
          setText(null);
          if (target !== null) onMove(target);
        }}
        onBlur={() => setText(null)}
      />
    );
  return (
    <button
      type="button"
      disabled={disabled}
      title={disabled ? t('pp.homeFirst') : t('pp.moveToPosition', { axis: label })}
      data-testid={`position-${axis}`}
      className="flex w-full items-baseline justify-between rounded-md border border-white/10 bg-white/[0.03] px-2 py-1 font-mono text-sm enabled:hover:border-white/30 disabled:opacity-50"
      onClick={() => setText('')}
    >
      <span className="text-xs text-muted-foreground">{label}</span>
      {formatNumber(value, 2, i18n.language)}
    </button>
  );
}

export default function MotionPanel() {
  const { t, i18n } = useTranslation();
  const { client, status } = useMoonraker();
  const { canControl, isPrinting } = usePrinterState();
  const motion = useMotion();
  const objects = useKlipperObjects();
  const { part } = useZMovingPart();
  const run = useCommandFeedback('motion', 'pp.commandFailed.motion');
  const { confirm, dialog } = useConfirm();
  const [step, setStep] = useState<number>(DEFAULT_STEP);
  const [saving, setSaving] = useState(false);
  const locked = !canControl || isPrinting;
  const zOffset = status?.gcodeMove?.homingOrigin.z ?? 0;
  const mm = t('pp.mm');

  const send = (call: () => Promise<Result<unknown>>) =>
    void run(async () => {
      const result = await call();
      if (!result.success) throw new Error(result.error);
    });
  const jog = (axis: Axis, distance: number) => send(() => motion.jog({ [axis]: distance }, axis === 'z' ? Z_SPEED : XY_SPEED));
  const zMoves = zJogDirection(step, part);

  const estop = async () => {
    if (await confirm({ title: t('pp.emergencyStop'), message: t('pp.emergencyStopConfirm'), confirmLabel: 'E-STOP', danger: true })) send(motion.emergencyStop);
  };

  const jogButton = (axis: Axis, distance: number, label: string, testId: string) => (
    <Button
      size="icon-sm"
      variant="outline"
      disabled={locked}
      title={jogHint(axis, distance, mm)}
      aria-label={jogHint(axis, distance, mm)}
      onClick={() => jog(axis, distance)}
      data-testid={testId}
    >
      {label}
    </Button>
  );

  return (
    <div className="flex flex-col gap-3 p-3" data-testid="widget-motion">
      <div className="flex items-center gap-2">
        <span className="text-sm font-medium">{t('pp.motion')}</span>
        <Button size="xs" variant="destructive" className="ml-auto" disabled={!canControl} onClick={() => void estop()} data-testid="motion-estop">
          E-STOP
        </Button>
      </div>

      <div className="flex flex-wrap items-center gap-1.5 text-xs" data-testid="zoffset-row">
        <span className="text-muted-foreground">Z-offset</span>
        <span className="font-mono" data-testid="zoffset-value">
          {zOffsetText(zOffset, i18n.language)}
        </span>
        {Z_ADJUSTMENTS.map((value) => (
          <Button
            key={value}
            size="xs"
            variant="ghost"
            disabled={!canControl || !motion.isHomed}
            onClick={() => send(() => client.sendGcode(`SET_GCODE_OFFSET Z_ADJUST=${value} MOVE=1`))}
            data-testid={`zoffset-${value}`}
          >
            {value > 0 ? `+${value}` : value}
          </Button>
        ))}
        <Button
          size="xs"
          variant="ghost"
          title={t('pp.resetZOffset')}
          aria-label={t('pp.resetZOffset')}
          disabled={!canControl || !motion.isHomed}
          onClick={() => send(() => client.sendGcode('SET_GCODE_OFFSET Z=0 MOVE=1'))}
        >
          ⟲
        </Button>
        <Button size="xs" variant="outline" disabled={!canControl || zOffset === 0} onClick={() => setSaving(true)} data-testid="zoffset-save">
          {t('pp.zOffsetSave.title')}
        </Button>
      </div>

      <div className={cn('relative flex flex-col gap-3', locked && 'opacity-50')} data-testid="motion-locked-area" data-locked={locked}>
        {locked && (
          <span className="absolute inset-x-0 -top-1 z-10 text-center text-xs font-medium text-amber-300" data-testid="motion-locked">
            {canControl ? t('pp.lockedDuringPrint') : t('pp.klipperNotReady')}
          </span>
        )}
        <div className="grid grid-cols-3 gap-2 pt-3">
          {(['x', 'y', 'z'] as const).map((axis) => (
            <PositionField
              key={axis}
              axis={axis}
              value={motion.position[axis]}
              disabled={locked || !motion.isHomed}
              onMove={(value) => send(() => motion.moveTo({ [axis]: value }, axisSpeed(axis)))}
            />
          ))}
        </div>
        <div className="flex items-center gap-1 text-xs">
          {STEPS.map((value) => (
            <Button
              key={value}
              size="xs"
              variant={value === step ? 'default' : 'ghost'}
              aria-pressed={value === step}
              disabled={locked}
              onClick={() => setStep(value)}
              data-testid={`step-${value}`}
            >
              {value}
            </Button>
          ))}
          <span className="text-muted-foreground">{mm}</span>
        </div>
        <div className="flex flex-wrap items-start gap-4">
          <div className="grid grid-cols-3 gap-1">
            <span />
            {jogButton('y', -step, '↑', 'jog-y-minus')}
            <span />
            {jogButton('x', -step, '←', 'jog-x-minus')}
            <Button
              size="icon-sm"
              variant="outline"
              disabled={locked}
              title={t('pp.homeXY')}
              aria-label={t('pp.homeXY')}
              onClick={() => send(() => motion.home('x', 'y'))}
              data-testid="home-xy"
            >
              ⌂
            </Button>
            {jogButton('x', step, '→', 'jog-x-plus')}
            <span />
            {jogButton('y', step, '↓', 'jog-y-plus')}
            <span />
          </div>
          <div className="flex flex-col gap-1">
            {jogButton('z', zMoves.up, 'Z↑', 'jog-z-up')}
            <Button size="xs" variant="outline" disabled={locked} onClick={() => send(() => motion.home('z'))} data-testid="home-z">
              {t('pp.homeZ')}
            </Button>
            {jogButton('z', zMoves.down, 'Z↓', 'jog-z-down')}
          </div>
          <div className="flex flex-col gap-1">
            <Button size="xs" variant="outline" disabled={locked} onClick={() => send(() => motion.home())} data-testid="home-all">
              Home All
            </Button>
            <div className="flex gap-1">
              {(['x', 'y', 'z'] as const).map((axis) => (
                <Button key={axis} size="xs" variant="ghost" disabled={locked} title={t('pp.homeAxis', { axis: axis.toUpperCase() })} onClick={() => send(() => motion.home(axis))}>
                  {axis.toUpperCase()}
                </Button>
              ))}
            </div>
            {objects?.includes('quad_gantry_level') && (
              <Button size="xs" variant="ghost" disabled={locked} onClick={() => send(motion.quadGantryLevel)}>
                {t('pp.quadGantryLevel')}
              </Button>
            )}
            {objects?.includes('z_tilt') && (
              <Button size="xs" variant="ghost" disabled={locked} onClick={() => send(motion.zTiltAdjust)}>
                {t('pp.zTiltAdjust')}
              </Button>
            )}
          </div>
        </div>
      </div>
      {saving && <ZOffsetSaveDialog onClose={() => setSaving(false)} />}
      {dialog}
    </div>
  );
}
