// The workshop home's chunk. The scene comes with the workshop; until then the
// chunk shows its loading overlay and keeps the view switch in place.
import type { ReactNode } from 'react';
import { WorkshopLoading } from './WorkshopLoading';

export interface WorkshopHomeProps {
  viewToggle: ReactNode;
  children?: ReactNode;
}

export default function WorkshopHome({ viewToggle, children }: WorkshopHomeProps) {
  return (
    <WorkshopLoading viewToggle={viewToggle}>{children}</WorkshopLoading>
  );
}
