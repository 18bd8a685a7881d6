// Tile body of a widget whose panel is not part of this build yet.
import { useTranslation } from 'react-i18next';
import { widgetDefs } from './widgetDefs';

export function WidgetStandIn({ id }: { id: string }) {
  const { t } = useTranslation();
  const widget = widgetDefs.get(id);
  return (
    <div className="flex flex-col gap-1 p-4 text-sm" data-testid={`widget-standin-${id}`}>
      <span className="font-medium">{widget ? t(widget.titleKey) : id}</span>
      <span className="text-xs text-muted-foreground">{t('dashboard.widgetUnavailable')}</span>
    </div>
  );
}
