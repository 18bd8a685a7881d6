import { useTranslation } from 'react-i18next';
import { Badge } from '../kit';

export function VerdictBadge({ verdict }: { verdict: string | null }) {
  const { t } = useTranslation();
  if (!verdict) return null;
  return <Badge data-testid="verdict-badge">{t(`miravell.${verdict}`)}</Badge>;
}
