// The dialogs the workshop's actions open over the scene: the bed-clear
// dialog and the printer model dialog of a hub device, and the print dialog.
import { useCallback, useMemo, useState } from 'react';
import { PrinterModelModal } from '../fleet/dashboard/dialogs';
import { PrintDialog } from '../gcode/print/PrintDialog';
import { BedDialog } from '../production/BedDialog';
import type { BedTarget } from '../services/production/bedDraft';

type Open = { kind: 'bed'; target: BedTarget } | { kind: 'print'; nonce: number } | { kind: 'model'; deviceId: number; modelKey: string | null } | null;

export interface WorkshopDialogsController {
  open: Open;
  openBed: (target: BedTarget) => void;
  openPrint: () => void;
  openDeviceModel: (deviceId: number, modelKey: string | null) => void;
  close: () => void;
}

export function useWorkshopDialogs(): WorkshopDialogsController {
  const [open, setOpen] = useState<Open>(null);
  const openBed = useCallback((target: BedTarget) => setOpen({ kind: 'bed', target }), []);
  const openPrint = useCallback(() => setOpen({ kind: 'print', nonce: Date.now() }), []);
  const openDeviceModel = useCallback((deviceId: number, modelKey: string | null) => setOpen({ kind: 'model', deviceId, modelKey }), []);
  const close = useCallback(() => setOpen(null), []);
  return useMemo(() => ({ open, openBed, openPrint, openDeviceModel, close }), [open, openBed, openPrint, openDeviceModel, close]);
}

export function WorkshopDialogs({
  controller,
  token,
  bedGate,
  onChanged,
}: {
  controller: WorkshopDialogsController;
  token: string | null;
  bedGate: boolean;
  onChanged: () => void;
}) {
  const { open, close } = controller;
  if (open?.kind === 'bed' && token) {
    return <BedDialog token={token} targets={[open.target]} mode="bed" bedGate={bedGate} onCleared={onChanged} onClose={close} />;
  }
  if (open?.kind === 'model') {
    return <PrinterModelModal isOpen token={token} deviceId={open.deviceId} currentModelKey={open.modelKey} onSaved={onChanged} onClose={close} />;
  }
  if (open?.kind === 'print') {
    return (
      <PrintDialog
        key={open.nonce}
        seed={{ nonce: open.nonce, file: null, asset: null }}
        token={token}
        onClose={close}
        onDone={() => {
          close();
          onChanged();
        }}
        onBusyChange={() => undefined}
      />
    );
  }
  return null;
}
