// Additional temperature sensors and temperature fans.
import { useTranslation } from 'react-i18next';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { formatNumber } from '../../kit';

export default function SensorsPanel() {
  const { t, i18n } = useTranslation();
  const { status } = useMoonraker();
  const sensors = status?.sensors ?? [];
  return (
    <div className="flex flex-col gap-2 p-3 text-xs" data-testid="widget-sensors">
      <span className="text-sm font-medium">{t('pp.additionalSensors')}</span>
      {sensors.length === 0 ? (
        <p className="text-muted-foreground">{t('pp.noSensors')}</p>
      ) : (
        <ul className="flex flex-col gap-1">
          {sensors.map((sensor) => (
            <li key={sensor.name} className="flex items-center gap-2">
              <span className="flex-1 truncate">{sensor.label}</span>
              {sensor.kind === 'temperature_fan' && sensor.speed !== null && <span className="text-muted-foreground">{Math.round(sensor.speed * 100)}%</span>}
              {sensor.kind === 'temperature_fan' && sensor.target !== null && sensor.target > 0 && <span className="text-muted-foreground">→ {sensor.target}°</span>}
              <span className="font-mono">{formatNumber(sensor.temperature, 1, i18n.language)}°</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
