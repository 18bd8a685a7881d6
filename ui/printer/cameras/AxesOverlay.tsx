// Moving the head while watching the picture: axis readout, jog pad, homing that
// asks before running an unhomed Z to its endstop, and moving Z before homing.
import { Move3d, X } from 'lucide-react';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, formatNumber, ToggleButton, useConfirm } from '../../kit';
import { zJogDirection } from '../hooks/gcodeBuilder';
import { useZMovingPart } from '../hooks/useZMovingPart';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import type { Result } from '../../services/printers/moonraker/client';
import { usePrinterState } from '../../services/printers/page/contexts';
import { useToast } from '../page/ToastProvider';
import { XY_SPEED, Z_SPEED } from '../widgets/motion';
import { failureText } from '../widgets/useCommandFeedback';
import {
  allowedSteps,
  AXES_DEFAULT_STEP,
  axesZSpeed,
  cappedStep,
  homingNeedsConfirm,
  judgeZUnlock,
  unlockHeight,
  ZUNLOCK_HELP_PATH,
  ZUNLOCK_LIMITS_PATH,
  type ZUnlockCheck,
} from './stageRules';

type CheckState = { url: string; check: ZUnlockCheck | 'checking' } | null;

async function readJson(fetchPath: (path: string) => Promise<Response>, path: string): Promise<unknown> {
  try {
    const response = await fetchPath(path);
    return response.ok ? await response.json() : null;
  } catch {
    return null;
  }
}

/** The Z-unlock check and state of the printer on the page; both reset when its address changes, the unlock also at a Z homing. */
function useZUnlock(zHomed: boolean) {
  const { client } = useMoonraker();
  const [check, setCheck] = useState<CheckState>(null);
  const [unlockedFor, setUnlockedFor] = useState<string | null>(null);
  const running = useRef(false);
  const url = client.url;

  const start = () => {
    if (zHomed || running.current || (check?.url === url && check.check !== 'checking')) return;
    running.current = true;
    setCheck({ url, check: 'checking' });
    void Promise.all([readJson((path) => client.fetch(path), ZUNLOCK_HELP_PATH), readJson((path) => client.fetch(path), ZUNLOCK_LIMITS_PATH)]).then(([help, limits]) => {
      running.current = false;
      setCheck({ url, check: judgeZUnlock(help, limits) });
    });
  };

  return {
    check: check?.url === url ? check.check : null,
    unlocked: unlockedFor === url,
    start,
    markUnlocked: () => setUnlockedFor(url),
    forget: () => setUnlockedFor(null),
  };
}

export function AxesOverlay() {
  const { t, i18n } = useTranslation();
  const { client, status } = useMoonraker();
  const { canControl, isPrinting } = usePrinterState();
  const { part } = useZMovingPart();
  const toast = useToast();
  const { confirm, dialog } = useConfirm();
  const [open, setOpen] = useState(false);
  const [chosenStep, setStep] = useState<number>(AXES_DEFAULT_STEP);
  const homed = status?.toolhead.homed ?? { x: false, y: false, z: false };
  const position = status?.toolhead.position ?? { x: 0, y: 0, z: 0 };
  const zUnlock = useZUnlock(homed.z);
  const locked = !canControl || isPrinting;
  const unlocked = zUnlock.unlocked;
  const step = cappedStep(chosenStep, unlocked);
  const zMoves = zJogDirection(step, part);

  const send = async (call: () => Promise<Result<unknown>>, failedKey: string) => {
    const result = await call();
    if (!result.success) toast.error(failureText(t, failedKey, result.error, 'pp.commandError'));
    return result.success;
  };
  const jog = (axis: 'x' | 'y' | 'z', distance: number) =>
    void send(() => client.moveRelative({ [axis]: distance, speed: axis === 'z' ? axesZSpeed(unlocked, Z_SPEED) : XY_SPEED }), 'pp.commandFailed.motion');
  const home = async (...axes: string[]) => {
    if (homingNeedsConfirm(axes, homed.z)) {
      const go = await confirm({ title: t('pp.homeCrashTitle'), message: t('pp.homeCrashConfirm'), confirmLabel: t('pp.homeCrashConfirmBtn'), danger: true });
      if (!go) return;
    }
    if (axes.length === 0 || axes.includes('z')) zUnlock.forget();
    void send(() => client.home(axes.length ? axes : undefined), 'pp.commandFailed.home');
  };
  const unlock = async (check: { zMin: number; zMax: number }) => {
    const go = await confirm({ title: t('pp.unlockZTitle'), message: t('pp.unlockZConfirm'), confirmLabel: t('pp.unlockZConfirmBtn'), danger: true });
    if (!go) return;
    const result = await client.sendGcode(`SET_KINEMATIC_POSITION Z=${unlockHeight(check, part)}`);
    if (result.success) zUnlock.markUnlocked();
    else toast.error(t('pp.unlockZFailed'));
  };

  const openOverlay = () => {
    setOpen(true);
    if (!homed.z) zUnlock.start();
  };

  if (!open)
    return (
      <Button size="compact" variant="outline" className="pointer-events-auto absolute left-2 top-2 bg-black/60" onClick={openOverlay} data-testid="axes-open">
        <Move3d className="size-4" />
        {t('pp.axes')}
      </Button>
    );

  const xyOff = locked || !homed.x || !homed.y;
  const zOff = locked || (!homed.z && !unlocked);
  const pad = (axis: 'x' | 'y' | 'z', distance: number, label: string, off: boolean, testId: string) => (
    <Button
      size="icon-sm"
      variant="outline"
      className="size-9"
      disabled={off}
      title={off && !locked ? t('pp.homeFirst') : `${axis.toUpperCase()} ${distance > 0 ? '+' : ''}${distance}`}
      onClick={() => jog(axis, distance)}
      data-testid={testId}
    >
      {label}
    </Button>
  );
  const zCheck = zUnlock.check;
  return (
    <div
      className="pointer-events-auto absolute bottom-2 left-2 flex w-80 max-w-[calc(100%-1rem)] flex-col gap-2 rounded-xl border border-white/10 bg-black/75 p-3 text-xs text-white"
      data-testid="axes-overlay"
    >
      <div className="flex items-center gap-3 font-mono" data-testid="axes-position">
        <span>X {formatNumber(position.x, 1, i18n.language)}</span>
        <span>Y {formatNumber(position.y, 1, i18n.language)}</span>
        <span>Z {formatNumber(position.z, 1, i18n.language)}</span>
        <Button size="icon-sm" variant="ghost" className="ml-auto" aria-label={t('pp.axesHide')} title={t('pp.axesHide')} onClick={() => setOpen(false)} data-testid="axes-close">
          <X className="size-4" />
        </Button>
      </div>
      {locked && (
        <span className="text-amber-300" data-testid="axes-locked">
          {canControl ? t('pp.lockedDuringPrint') : t('pp.klipperNotReady')}
        </span>
      )}
      <div className={cn('flex flex-col gap-2', locked && 'pointer-events-none opacity-50')} aria-disabled={locked} data-locked={locked}>
        <div className="flex items-start gap-3">
          <div className="grid grid-cols-[repeat(3,2.25rem)] gap-1">
            <span />
            {pad('y', -step, '↑', xyOff, 'axes-y-minus')}
            <span />
            {pad('x', -step, '←', xyOff, 'axes-x-minus')}
            <span />
            {pad('x', step, '→', xyOff, 'axes-x-plus')}
            <span />
            {pad('y', step, '↓', xyOff, 'axes-y-plus')}
            <span />
          </div>
          <div className="flex flex-col gap-1">
            {pad('z', zMoves.up, 'Z↑', zOff, 'axes-z-up')}
            {pad('z', zMoves.down, 'Z↓', zOff, 'axes-z-down')}
          </div>
        </div>
        <div className="flex flex-wrap gap-1">
          <Button size="xs" variant="outline" disabled={locked} onClick={() => void home('x', 'y')} data-testid="axes-home-xy">
            {t('pp.homeXY')}
          </Button>
          <Button size="xs" variant="outline" disabled={locked} onClick={() => void home('z')} data-testid="axes-home-z">
            {t('pp.homeZ')}
          </Button>
          <Button size="xs" variant="outline" disabled={locked} onClick={() => void home()} data-testid="axes-home-all">
            {t('pp.homeAll')}
          </Button>
        </div>
        <div className="flex gap-1" role="group">
          {allowedSteps(unlocked).map((value) => (
            <ToggleButton key={value} disabled={locked} active={value === step} onClick={() => setStep(value)} data-testid={`axes-step-${value}`}>
              {value}
            </ToggleButton>
          ))}
        </div>
        {(xyOff || zOff) && !locked && <span className="text-white/60">{t('pp.homeFirst')}</span>}
        {!homed.z && !unlocked && (
          <div data-testid="axes-zunlock">
            {zCheck === 'checking' && <span className="text-white/60">{t('pp.unlockZChecking')}</span>}
            {zCheck !== null && zCheck !== 'checking' && zCheck.state === 'unsupported' && <span className="text-amber-300">{t('pp.unlockZUnsupported')}</span>}
            {zCheck !== null && zCheck !== 'checking' && zCheck.state === 'noLimits' && <span className="text-amber-300">{t('pp.unlockZNoLimits')}</span>}
            {zCheck !== null && zCheck !== 'checking' && zCheck.state === 'ready' && (
              <Button size="xs" variant="tint-amber" disabled={locked} onClick={() => void unlock(zCheck)} data-testid="axes-unlock-z">
                {t('pp.unlockZ')}
              </Button>
            )}
          </div>
        )}
        {unlocked && (
          <span className="text-amber-300" data-testid="axes-z-assumed">
            {t('pp.zAssumed')}
          </span>
        )}
      </div>
      {dialog}
    </div>
  );
}
