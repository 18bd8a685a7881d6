// Recording sources, the print history and the printer page's timelapse and recordings tabs.
export { JobDetailsDialog } from './JobDetailsDialog';
export { RecordingsTab } from './RecordingsTab';
export { TimelapseTab } from './TimelapseTab';
export { usePrintHistory } from './usePrintHistory';
