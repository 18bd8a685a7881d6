// Stands in for a tab whose panels are not built yet.
import { useTranslation } from 'react-i18next';
import { Card } from '../../kit';

export default function TabStandIn() {
  const { t } = useTranslation();
  return (
    <Card className="p-8 text-center text-sm text-muted-foreground" data-testid="tab-stand-in">
      {t('pp.tabNotReady')}
    </Card>
  );
}
