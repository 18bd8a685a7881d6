// The dashboard's full-page states: the error screen (with the mini-game) and the empty screen.
import { Component, lazy, Suspense, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, PlusIcon, PrinterIcon, WarningIcon } from '../kit';

const ExtruderRunner = lazy(() => import('./ExtruderRunner'));
const RUNNER_PLACEHOLDER_PX = 218;

// The game is a pleasantry: when it fails it is hidden.
class HideOnError extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  render() {
    return this.state.failed ? null : this.props.children;
  }
}

export function ErrorScreen({ title, message, onRetry, retryLabel, game = true }: { title?: string; message: string; onRetry?: () => void; retryLabel?: string; game?: boolean }) {
  const { t } = useTranslation();
  return (
    <section className="mx-auto flex w-full max-w-2xl flex-col items-center gap-4 p-8" data-testid="dashboard-error">
      <h2 className="flex items-center gap-2 text-xl text-red-400">
        <WarningIcon size={22} />
        {title ?? t('errors.somethingWentWrong')}
      </h2>
      <p className="w-full rounded-xl border border-red-500/25 bg-red-500/5 px-4 py-3 text-center text-sm">{message}</p>
      {game && (
        <HideOnError>
          <Suspense fallback={<div style={{ height: RUNNER_PLACEHOLDER_PX }} className="w-full" />}>
            <ExtruderRunner className="w-full" />
          </Suspense>
        </HideOnError>
      )}
      {onRetry && <Button onClick={onRetry}>{retryLabel ?? t('errors.retry')}</Button>}
    </section>
  );
}

export function EmptyScreen({
  title,
  description,
  actionLabel,
  onAction,
  icon = 'printer',
}: {
  title: string;
  description: string;
  actionLabel?: string;
  onAction?: () => void;
  icon?: 'printer' | 'add' | null;
}) {
  return (
    <section className="mx-auto flex max-w-md flex-col items-center gap-3 p-10 text-center" data-testid="dashboard-empty">
      {icon === 'printer' && <PrinterIcon size={48} className="animate-pulse text-primary-soft" />}
      {icon === 'add' && <PlusIcon size={48} className="text-primary-soft" />}
      <h2 className="text-xl">{title}</h2>
      <p className="text-sm text-muted-foreground">{description}</p>
      {actionLabel && onAction && <Button onClick={onAction}>{actionLabel}</Button>}
    </section>
  );
}
