// Recording sources and the printer page's history, timelapse and recordings tabs.
export { HistoryTab } from './HistoryTab';
export { JobDetailsDialog } from './JobDetailsDialog';
export { RecordingsTab } from './RecordingsTab';
export { TimelapseTab } from './TimelapseTab';
export { usePrintHistory } from './usePrintHistory';
