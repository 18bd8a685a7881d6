// The frame of every page but the sign-in page: title strip, sidebar, window
// buttons, the main area the routed page renders into, the file-drop layer and
// the dialogs any page may open.
import { useTranslation } from 'react-i18next';
import { Outlet, useLocation } from 'react-router-dom';
import { PAGE_TOP, Z_SIDEBAR } from '../kit/chrome';
import { SidebarProvider } from '../kit/Sidebar';
import { AppSidebar } from './AppSidebar';
import { DropRouter, FileDropOverlay } from './FileDropLayer';
import { HostedDialogs } from './HostedDialogs';
import { IS_MAC } from '../kit/platform';
import { PrinterFieldsProvider } from './printerFields';
import { PrinterTabsProvider } from '../services/printers/page/tabsContext';
import { TitleStrip } from './TitleStrip';
import { WindowControls } from '../kit/WindowControls';

const BACKGROUND = [
  'radial-gradient(circle at 20% 20%, rgba(91,93,255,0.08), transparent 45%)',
  'radial-gradient(circle at 80% 80%, rgba(142,223,248,0.05), transparent 45%)',
  'radial-gradient(circle at 50% 50%, rgba(25,28,120,0.07), transparent 60%)',
  'linear-gradient(180deg, var(--color-ink) 0%, var(--color-frame-middle) 50%, var(--color-frame-bottom) 100%)',
].join(', ');

function PageFrame() {
  const { t } = useTranslation();
  const { pathname } = useLocation();
  return (
    <div className="relative flex h-screen w-full flex-col overflow-hidden text-foreground" style={{ background: BACKGROUND, fontFamily: "'Roboto Mono', monospace" }}>
      <a
        href="#main-content"
        className="sr-only focus:not-sr-only focus:absolute focus:left-4 focus:top-8 focus:z-[10000] focus:rounded-lg focus:bg-primary focus:px-3 focus:py-2 focus:text-white"
      >
        {t('common.skipToContent')}
      </a>
      <TitleStrip path={pathname} />
      <div className="flex min-h-0 flex-1">
        <div className="relative h-full shrink-0" style={{ zIndex: Z_SIDEBAR }}>
          <AppSidebar />
        </div>
        <main id="main-content" tabIndex={-1} className="relative flex min-w-0 flex-1 flex-col outline-none">
          {!IS_MAC && <WindowControls />}
          <div className="min-h-0 flex-1 overflow-y-auto overflow-x-hidden" style={{ marginTop: PAGE_TOP, padding: '0 24px 24px' }}>
            <Outlet />
          </div>
        </main>
      </div>
      <FileDropOverlay />
      <DropRouter />
      <HostedDialogs />
    </div>
  );
}

export default function AppLayout() {
  return (
    <SidebarProvider>
      <PrinterTabsProvider>
        <PrinterFieldsProvider>
          <PageFrame />
        </PrinterFieldsProvider>
      </PrinterTabsProvider>
    </SidebarProvider>
  );
}

export { AppLayout };
