// Stands in for the dashboard widget grid: the print state and the heater
// readings pushed by the socket.
import { useTranslation } from 'react-i18next';
import { Badge, Card } from '../../kit';
import { useMoonraker } from '../moonraker/MoonrakerProvider';
import { temperatureText } from './klipperBanner';
import { usePrinterState } from './contexts';
import { PRINT_STATE_COLORS } from './printerState';

export default function DashboardStandIn() {
  const { t } = useTranslation();
  const { wsConnected } = useMoonraker();
  const { status, printState } = usePrinterState();
  const heaters = [
    ['pp.hotend', status?.temperatures.extruder ?? null, 'extruder'],
    ['pp.bed', status?.temperatures.heaterBed ?? null, 'heater_bed'],
    ['pp.chamber', status?.temperatures.heaterChamber ?? null, 'chamber'],
  ] as const;
  return (
    <section className="flex flex-col gap-4" data-testid="printer-dashboard">
      <div className="flex items-center gap-3">
        {printState in PRINT_STATE_COLORS && (
          <Badge data-testid="print-state" style={{ color: PRINT_STATE_COLORS[printState] }}>
            {t(`pp.state.${printState}`)}
          </Badge>
        )}
        <span className={`ml-auto h-2.5 w-2.5 rounded-full ${wsConnected ? 'bg-green-400' : 'bg-zinc-500'}`} data-testid="socket-state" data-connected={wsConnected} />
      </div>
      <div className="grid grid-cols-[repeat(auto-fill,minmax(200px,1fr))] gap-4">
        {heaters.map(([labelKey, reading, name]) => (
          <Card key={name} className="flex flex-col gap-1 p-4" data-testid={`heater-${name}`}>
            <span className="text-sm text-muted-foreground">{t(labelKey)}</span>
            <span className="font-mono text-xl">{temperatureText(reading)}</span>
          </Card>
        ))}
      </div>
    </section>
  );
}
