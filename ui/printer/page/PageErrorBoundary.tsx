// Catches a failing printer page: shows the error and a way back home.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router-dom';
import { Button } from '../../kit';
import { logger } from '../../framework/logger';

function Fallback({ error, onReset }: { error: Error; onReset: () => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  return (
    <section role="alert" className="flex flex-1 flex-col items-center justify-center gap-4 p-8 text-center" data-testid="printer-page-error">
      <h1 className="text-2xl">{t('pp.errorComponent')}</h1>
      <p className="max-w-md text-sm text-muted-foreground">{t('pp.errorComponentMsg')}</p>
      <pre className="max-w-xl whitespace-pre-wrap font-mono text-xs text-error">{error.message}</pre>
      <Button
        onClick={() => {
          onReset();
          navigate('/');
        }}
      >
        {t('common.retry')}
      </Button>
    </section>
  );
}

export class PageErrorBoundary extends Component<{ children: ReactNode }, { error: Error | null }> {
  state = { error: null as Error | null };

  static getDerivedStateFromError(error: Error) {
    return { error };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    logger.error('[PrinterPage] Component error:', error.message, info.componentStack);
  }

  render() {
    const { error } = this.state;
    return error ? <Fallback error={error} onReset={() => this.setState({ error: null })} /> : this.props.children;
  }
}
