// The drop overlay while files are dragged over the window, and the routing of
// dropped files: production takes them itself, a printer page sends them to
// its Files tab, anywhere else the user picks a printer first.
import { AnimatePresence, motion } from 'framer-motion';
import { ChevronRight, CloudUpload, File as FileIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useNavigate } from 'react-router-dom';
import type { PrinterRecord } from '../services/printers/printerRecord';
import { Button } from '../kit/Button';
import { Dialog, DialogContent, DialogHeader, DialogTitle } from '../kit/Dialog';
import { PrinterIcon } from '../kit/Icons';
import { dropTargetOf, useFileDrop } from '../services/gcode/fileDrop';
import { printerLabelOf } from './paths';
import { printerRouteId } from '../services/printers/routes';
import { usePrinterFields } from './printerFields';

const ACCENT = 'var(--color-interactive)';

export function FileDropOverlay() {
  const { t } = useTranslation();
  const { isDragging } = useFileDrop();
  return (
    <AnimatePresence>
      {isDragging && (
        <motion.div
          key="drop-overlay"
          data-drop-overlay=""
          className="pointer-events-none fixed inset-0 z-[1000]"
          style={{ background: 'rgba(88, 93, 255, 0.06)', boxShadow: `inset 0 0 0 2px color-mix(in srgb, ${ACCENT} 55%, transparent)` }}
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.12 }}
        >
          <motion.div
            className={
              'absolute bottom-10 left-1/2 flex -translate-x-1/2 items-center gap-3 rounded-full border border-white/10 ' +
              'bg-overlay-surface/90 px-5 py-3 shadow-[0_12px_40px_rgba(0,0,0,0.5)] backdrop-blur-md'
            }
            initial={{ y: 12 }}
            animate={{ y: 0 }}
            exit={{ y: 8 }}
            transition={{ type: 'spring', stiffness: 320, damping: 26 }}
          >
            <CloudUpload size={20} className="text-interactive" />
            <span className="text-[14px] text-white">{t('pp.dropAnywhere')}</span>
            <span className="text-[12px] text-white/60">.gcode, .g, .gco</span>
          </motion.div>
        </motion.div>
      )}
    </AnimatePresence>
  );
}

const pickerLabelOf = (printer: PrinterRecord) => printerLabelOf(printer) || `#${String(printer.id ?? '')}`;

function DropPrinterPicker({ files, onPick, onCancel }: { files: readonly File[]; onPick: (printer: PrinterRecord) => void; onCancel: () => void }) {
  const { t } = useTranslation();
  const { printers } = usePrinterFields();
  return (
    <Dialog open onOpenChange={(open) => !open && onCancel()}>
      <DialogContent size="md" data-drop-picker="">
        <DialogHeader>
          <DialogTitle>{t('pp.dropChoosePrinter')}</DialogTitle>
        </DialogHeader>
        <ul className="flex flex-col gap-1">
          {files.map((file, index) => (
            <li key={`${file.name}-${index}`} className="flex min-w-0 items-center gap-2 text-[13px] text-white/80">
              <FileIcon size={14} className="shrink-0 text-white/50" />
              <span className="truncate">{file.name}</span>
            </li>
          ))}
        </ul>
        <div className="my-3 h-px bg-white/10" />
        {printers.length === 0 ? (
          <p className="text-[13px] text-white/60">{t('printers.notFound')}</p>
        ) : (
          <div className="flex max-h-[260px] flex-col gap-1 overflow-y-auto">
            {printers.map((printer) => (
              <button
                key={printerRouteId(printer)}
                type="button"
                data-pick-printer={printerRouteId(printer)}
                onClick={() => onPick(printer)}
                className="flex items-center gap-3 rounded-[10px] border border-white/6 bg-white/3 px-3 py-2 text-left text-[14px] text-white/85 transition-colors hover:bg-white/8"
              >
                <PrinterIcon size={16} />
                <span className="min-w-0 flex-1 truncate">{pickerLabelOf(printer)}</span>
                <ChevronRight size={16} className="text-white/40" />
              </button>
            ))}
          </div>
        )}
        <div className="mt-3 flex justify-end">
          <Button variant="ghost" size="xs" onClick={onCancel}>
            {t('common.cancel')}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}

export function DropRouter() {
  const { pendingFiles, clearPending } = useFileDrop();
  const { handlePrinterClick } = usePrinterFields();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const [picking, setPicking] = useState(false);

  useEffect(() => {
    if (pendingFiles.length === 0) return setPicking(false);
    const target = dropTargetOf(pathname);
    setPicking(target.kind === 'pick');
    if (target.kind === 'printer' && target.tab !== 'files') navigate(`/printer/${target.printerId}/files`);
  }, [pendingFiles, pathname, navigate]);

  if (!picking) return null;
  return (
    <DropPrinterPicker
      files={pendingFiles}
      onPick={(printer) => {
        setPicking(false);
        handlePrinterClick(printer);
      }}
      onCancel={() => {
        setPicking(false);
        clearPending();
      }}
    />
  );
}
