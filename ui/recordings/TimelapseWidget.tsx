// The timelapse tab in a dashboard tile, without its header card.
import { TimelapseTab } from './TimelapseTab';

export default function TimelapseWidget() {
  return <TimelapseTab embedded />;
}
