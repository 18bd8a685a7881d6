// Rest mode's overlay: the printer the camera visits and how to leave.
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { etaSeconds, fleetEtaLabel } from '../services/printers/fleetModel';
import { stateWordKey, type PrinterView } from './viewModel';

const CLICK_GUARD_MS = 300;

export function RestOverlay({ view, onExit }: { view: PrinterView | null; onExit: () => void }) {
  const { t } = useTranslation();
  const shownAt = useRef(performance.now());
  const isMac = navigator.userAgent.toLowerCase().includes('mac');
  useEffect(() => {
    shownAt.current = performance.now();
  }, []);
  const eta = view?.state === 'printing' ? etaSeconds(view.live.progress, view.live.printDuration) : null;
  const line = view
    ? [
        t(stateWordKey(view)),
        ...(view.state === 'printing' || view.state === 'paused' ? [`${Math.round(view.progress * 100)}%`] : []),
        ...(eta !== null ? [fleetEtaLabel(eta, t)] : []),
      ].join(' · ')
    : '';
  return (
    <div
      className="workshop-rest absolute inset-0"
      data-testid="rest-overlay"
      onClick={() => {
        if (performance.now() - shownAt.current >= CLICK_GUARD_MS) onExit();
      }}
    >
      <span className="absolute right-6 text-xs text-muted-foreground" style={{ top: isMac ? 22 : 44 }}>
        {t('workshop.rest.exit')}
      </span>
      {view && (
        <div className="absolute bottom-10 left-10 flex flex-col gap-1" data-testid="rest-printer">
          <span className="font-display text-[40px] leading-none">{view.name}</span>
          <span className="text-sm text-muted-foreground">{line}</span>
        </div>
      )}
    </div>
  );
}
