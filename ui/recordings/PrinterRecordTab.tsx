// The history, timelapse or recordings tab named by the printer route's tab.
import { useParams } from 'react-router-dom';
import { HistoryTab } from './HistoryTab';
import { RecordingsTab } from './RecordingsTab';
import { TimelapseTab } from './TimelapseTab';

export function PrinterRecordTab() {
  const { tab } = useParams();
  if (tab === 'history') return <HistoryTab />;
  if (tab === 'timelapse') return <TimelapseTab />;
  if (tab === 'recordings') return <RecordingsTab />;
  return null;
}
