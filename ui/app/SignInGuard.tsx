import type { ReactNode } from 'react';
import { Navigate, useLocation } from 'react-router-dom';
import { usePrinterContext } from '../services/printers/PrinterProvider';
import { useAuth } from '../services/session/AuthProvider';
import { LoadingScreen } from './LoadingScreen';
import { openWithoutSignIn } from './signInAccess';

export function SignInGuard({ children }: { children: ReactNode }) {
  const { isAuthenticated, isLoading } = useAuth();
  const { printers } = usePrinterContext();
  const { pathname } = useLocation();
  if (isLoading) return <LoadingScreen />;
  if (!isAuthenticated && !openWithoutSignIn(printers, pathname)) return <Navigate to="/login" replace />;
  return <>{children}</>;
}
