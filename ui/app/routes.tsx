import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from 'react';
import { Navigate, Route, Routes } from 'react-router-dom';
import { useAuth } from '../services/session/AuthProvider';
import { LoadingScreen } from './LoadingScreen';
import { SignInGuard } from './SignInGuard';

// Each page is its own chunk, fetched on first use.
const LoginPage = lazy(() => import('./pages/LoginPage'));
const DashboardPage = lazy(() => import('./pages/DashboardPage'));
const VPNPage = lazy(() => import('./pages/VPNPage'));
const SettingsPage = lazy(() => import('./pages/SettingsPage'));
const MiraVellPage = lazy(() => import('./pages/MiraVellPage'));
const ProductionPage = lazy(() => import('./pages/ProductionPage'));
const PartPage = lazy(() => import('./pages/PartPage'));
const PrinterPage = lazy(() => import('./pages/PrinterPage'));
const AppLayout = lazy(() => import('./AppLayout'));

// Keyed by page: leaving a page unmounts it at once. An unkeyed boundary
// would keep it mounted, hidden, while the next page's chunk loads, and
// coming back meanwhile would show the old page with its old state.
function page(name: string, Page: LazyExoticComponent<ComponentType>) {
  return (
    <Suspense key={name} fallback={<LoadingScreen />}>
      <Page />
    </Suspense>
  );
}

function LoginRoute() {
  const { isAuthenticated } = useAuth();
  return isAuthenticated ? <Navigate to="/" replace /> : page('login', LoginPage);
}

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/login" element={<LoginRoute />} />
      <Route
        element={
          <SignInGuard>
            <Suspense fallback={<LoadingScreen />}>
              <AppLayout />
            </Suspense>
          </SignInGuard>
        }
      >
        <Route index element={page('dashboard', DashboardPage)} />
        <Route path="/dashboard" element={page('dashboard', DashboardPage)} />
        <Route path="/vpn" element={page('vpn', VPNPage)} />
        <Route path="/settings" element={page('settings', SettingsPage)} />
        <Route path="/miravell" element={page('miravell', MiraVellPage)} />
        <Route path="/production" element={page('production', ProductionPage)} />
        <Route path="/production/parts/:taskId" element={page('part', PartPage)} />
        <Route path="/printer/:id" element={page('printer', PrinterPage)} />
        <Route path="/printer/:id/:tab" element={page('printer', PrinterPage)} />
      </Route>
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
