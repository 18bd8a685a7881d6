// The dialogs any page may open through the shared providers. Each lives in a
// chunk of its own, fetched on first render; nothing shows while it loads.
import { AnimatePresence } from 'framer-motion';
import { lazy, Suspense } from 'react';
import { useTranslation } from 'react-i18next';
import { useAuth } from '../services/session/AuthProvider';
import type { PrinterRecord } from '../services/printers/printerRecord';
import { SuccessModal } from '../kit/SuccessModal';
import { printerTarget } from '../services/printers/endpoint/target';
import { useVPN } from '../services/vpn/VPNProvider';
import { usePrinterFields } from './printerFields';
import { writeView } from '../fleet/dashboard/viewStore';

const ReRegistrationModal = lazy(() => import('./dialogs/ReRegistrationModal'));
const RemoteAccessDialog = lazy(() => import('./dialogs/RemoteAccessDialog'));
const AddPrinterModal = lazy(() => import('./dialogs/AddPrinterModal'));
const PrinterDiagnosticsModal = lazy(() => import('./dialogs/PrinterDiagnosticsModal'));

const text = (value: unknown) => (typeof value === 'string' ? value : '');

function diagnosticsProps(printer: PrinterRecord | null) {
  if (!printer) return { printerIp: '', printerSerial: '', printerName: '' };
  return {
    printerIp: printerTarget(printer)?.host ?? '',
    printerSerial: text(printer.printer_serial) || text(printer.name),
    printerName: text(printer.printer_name) || text(printer.name),
  };
}

export function HostedDialogs() {
  const { t } = useTranslation();
  const { authToken, logout } = useAuth();
  const vpn = useVPN();
  const fields = usePrinterFields();
  const { showPrinterRegistration, setShowPrinterRegistration, refreshPrinters, diagnosticsPrinter, setDiagnosticsPrinter } = fields;
  return (
    <Suspense fallback={null}>
      <ReRegistrationModal isOpen={vpn.showReRegistrationModal} onConfirm={vpn.confirmReRegistration} onCancel={vpn.cancelReRegistration} />
      <SuccessModal isOpen={vpn.showSuccessModal} onClose={vpn.closeSuccessModal} title={t('common.success')} message={vpn.successMessage} />
      {fields.remoteDialog !== null && fields.remoteDialog !== undefined && <RemoteAccessDialog />}
      {/* A new add-printer dialog mounts only after the last one's exit has finished. */}
      <AnimatePresence mode="wait">
        {showPrinterRegistration && (
          <AddPrinterModal
            key="add-printer"
            authToken={authToken}
            onUnauthorized={() => void logout()}
            onClose={() => setShowPrinterRegistration(false)}
            onSuccess={(kind) => {
              setShowPrinterRegistration(false);
              if (kind === 'bambu') writeView('list');
              else refreshPrinters();
            }}
          />
        )}
      </AnimatePresence>
      <PrinterDiagnosticsModal
        isOpen={diagnosticsPrinter !== null}
        printer={diagnosticsPrinter}
        {...diagnosticsProps(diagnosticsPrinter)}
        onClose={() => setDiagnosticsPrinter(null)}
      />
    </Suspense>
  );
}
