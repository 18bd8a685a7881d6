import { MotionConfig } from 'framer-motion';
import { HashRouter } from 'react-router-dom';
import { PrinterProvider } from '../services/printers/PrinterProvider';
import { FileDropProvider } from '../services/gcode/fileDrop';
import { AppErrorBoundary } from './AppErrorBoundary';
import { AuthProvider, useAuth } from '../services/session/AuthProvider';
import { BambuProvider as BambuPrintersProvider } from '../bambu/BambuProvider';
import { PrinterCatalogProvider } from '../services/printers/PrinterCatalogProvider';
import { VPNProvider, VPNStatusProvider } from '../services/vpn';
import { AppRoutes } from './routes';
import { SecretFilesNotice } from './SecretFilesNotice';
import { UpdatePrompt } from './UpdatePrompt';
import { WhatsNewProvider } from './WhatsNewProvider';

function SignedInProviders() {
  const { isAuthenticated } = useAuth();
  return (
    <WhatsNewProvider>
      <FileDropProvider enabled={isAuthenticated}>
        <VPNStatusProvider enabled={isAuthenticated}>
          <VPNProvider>
            <PrinterCatalogProvider>
              <PrinterProvider>
                <BambuPrintersProvider>
                  <AppRoutes />
                </BambuPrintersProvider>
              </PrinterProvider>
            </PrinterCatalogProvider>
          </VPNProvider>
        </VPNStatusProvider>
      </FileDropProvider>
    </WhatsNewProvider>
  );
}

export function App() {
  return (
    <AppErrorBoundary>
      <MotionConfig reducedMotion="user">
        <HashRouter>
          <UpdatePrompt />
          <SecretFilesNotice />
          <AuthProvider>
            <SignedInProviders />
          </AuthProvider>
        </HashRouter>
      </MotionConfig>
    </AppErrorBoundary>
  );
}
