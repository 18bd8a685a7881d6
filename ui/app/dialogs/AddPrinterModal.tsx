// Slot of the add-printer dialog, filled by the fleet's dialog.
import { AddPrinterModal as FleetAddPrinterModal, type AddPrinterModalProps as FleetProps } from '../../fleet/dashboard/AddPrinterModal';

export type AddPrinterModalProps = Omit<FleetProps, 'isOpen'>;

export default function AddPrinterModal(props: AddPrinterModalProps) {
  return <FleetAddPrinterModal isOpen {...props} />;
}
