// The workshop home's chunk. The scene comes with the workshop; until then the
// chunk shows its loading overlay and keeps the view switch in place.
import type { ReactNode } from 'react';
import type { PrinterRecord } from '../fleet/printerRecord';
import type { ConfirmOptions } from '../kit/ConfirmDialog';
import { WorkshopLoading } from './WorkshopLoading';

/** The dashboard's printer actions that the scene's menus call. */
export interface WorkshopHandlers {
  onDiagnostics: (printer: PrinterRecord) => void;
  onDelete: (printer: PrinterRecord) => void;
  onRemoteAccess: (printer: PrinterRecord) => void;
  onPair: (printer: PrinterRecord) => void;
  onAutoFix: (printer: PrinterRecord) => void;
  confirm: (options: ConfirmOptions) => Promise<boolean>;
}

export interface WorkshopHomeProps {
  viewToggle: ReactNode;
  handlers: WorkshopHandlers;
  children?: ReactNode;
}

export default function WorkshopHome({ viewToggle, children }: WorkshopHomeProps) {
  return (
    <WorkshopLoading viewToggle={viewToggle}>{children}</WorkshopLoading>
  );
}
