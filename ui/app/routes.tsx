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

function page(Page: LazyExoticComponent<ComponentType>) {
  return (
    <Suspense fallback={<LoadingScreen />}>
      <Page />
    </Suspense>
  );
}

function LoginRoute() {
  const { isAuthenticated } = useAuth();
  return isAuthenticated ? <Navigate to="/" replace /> : page(LoginPage);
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
        <Route index element={page(DashboardPage)} />
        <Route path="/dashboard" element={page(DashboardPage)} />
        <Route path="/vpn" element={page(VPNPage)} />
        <Route path="/settings" element={page(SettingsPage)} />
        <Route path="/miravell" element={page(MiraVellPage)} />
        <Route path="/production" element={page(ProductionPage)} />
        <Route path="/production/parts/:taskId" element={page(PartPage)} />
        <Route path="/printer/:id" element={page(PrinterPage)} />
        <Route path="/printer/:id/:tab" element={page(PrinterPage)} />
      </Route>
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
