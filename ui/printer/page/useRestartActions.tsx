// RESTART and FIRMWARE_RESTART behind a danger confirmation.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, ConfirmDialog } from '../../kit';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';

const SETTLE_MS = 3000;
export type RestartKind = 'firmware' | 'klipper';

export function useRestartActions(onDone?: () => void) {
  const { t } = useTranslation();
  const { client } = useMoonraker();
  const [asking, setAsking] = useState<RestartKind | null>(null);
  const [restarting, setRestarting] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);

  const run = async (kind: RestartKind) => {
    setAsking(null);
    setRestarting(true);
    if (kind === 'firmware') await client.firmwareRestart();
    else await client.sendGcode('RESTART');
    timer.current = setTimeout(() => {
      setRestarting(false);
      onDone?.();
    }, SETTLE_MS);
  };

  const command = asking === 'firmware' ? 'FIRMWARE_RESTART' : 'RESTART';
  const dialog = (
    <ConfirmDialog
      open={asking !== null}
      title={t(asking === 'firmware' ? 'gcode.firmwareRestart' : 'gcode.restart')}
      message={`${t('pp.runCommandConfirm', { cmd: command })} ${t('pp.runCommandDanger')}`}
      confirmLabel={t('pp.execute')}
      onConfirm={() => asking && void run(asking)}
      onCancel={() => setAsking(null)}
    />
  );
  return { restarting, runRestart: (kind: RestartKind) => setAsking(kind), dialog };
}

/** The two restart buttons of the Klipper banner and the error alerts. */
export function RestartButtons({ restarting, runRestart, size }: { restarting: boolean; runRestart: (kind: RestartKind) => void; size: 'xs' | 'compact' }) {
  return (
    <>
      <Button size={size} variant="destructive" disabled={restarting} onClick={() => runRestart('klipper')}>
        RESTART
      </Button>
      <Button size={size} variant="destructive" disabled={restarting} onClick={() => runRestart('firmware')}>
        FIRMWARE_RESTART
      </Button>
    </>
  );
}
