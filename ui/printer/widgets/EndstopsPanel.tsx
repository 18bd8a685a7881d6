// Endstop states on request.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../kit';
import { usePrinterState } from '../../services/printers/page/contexts';
import { isObj } from '../../services/printers/moonraker/fields';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';

type View = { kind: 'hint' } | { kind: 'error'; message: string } | { kind: 'states'; states: [string, boolean][] };

export default function EndstopsPanel() {
  const { t } = useTranslation();
  const { client } = useMoonraker();
  const { canControl } = usePrinterState();
  const [view, setView] = useState<View>({ kind: 'hint' });
  const [busy, setBusy] = useState(false);

  const query = async () => {
    setBusy(true);
    const result = await client.queryEndstops();
    setBusy(false);
    if (!result.success || !isObj(result.data)) return setView({ kind: 'error', message: (!result.success && result.error) || t('pp.endstopsError') });
    setView({ kind: 'states', states: Object.entries(result.data).map(([name, state]) => [name, String(state).toUpperCase() === 'TRIGGERED']) });
  };

  return (
    <div className="flex flex-col gap-2 p-3" data-testid="widget-endstops">
      <div className="flex items-center gap-2">
        <span className="text-sm font-medium">{t('pp.endstops')}</span>
        <Button size="xs" variant="outline" className="ml-auto" disabled={!canControl || busy} onClick={() => void query()} data-testid="endstops-query">
          {t('pp.query')}
        </Button>
      </div>
      {view.kind === 'hint' && <span className="text-xs text-muted-foreground">{t('pp.endstopsHint')}</span>}
      {view.kind === 'error' && <span className="text-xs text-red-400">{view.message}</span>}
      {view.kind === 'states' && (
        <ul className="flex flex-col gap-1 text-xs">
          {view.states.map(([name, triggered]) => (
            <li key={name} className="flex justify-between">
              <span className="font-mono">{name}</span>
              <span className={triggered ? 'text-amber-300' : 'text-green-400'}>{t(triggered ? 'pp.triggered' : 'pp.open')}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
