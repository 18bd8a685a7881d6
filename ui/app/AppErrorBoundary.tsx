// Last line of defence: a render error replaces the whole interface with a reload notice.
// Its texts are English only, since the translations may be what failed.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { logger } from '../framework/logger';

interface State {
  error: Error | null;
}

export class AppErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    logger.error('[App] Unhandled render error:', error, info.componentStack);
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div
        role="alert"
        className="flex h-full min-h-screen flex-col items-center justify-center gap-4 bg-background p-10 text-center"
        style={{ fontFamily: 'system-ui, sans-serif' }}
      >
        <h1 className="text-[20px] font-bold text-white/90" style={{ fontFamily: 'inherit' }}>
          Something went wrong
        </h1>
        <p className="max-w-[420px] text-[13px] text-white/45">Kelvora Hub hit an unexpected error and can't continue. Reloading usually fixes it.</p>
        <pre className="max-h-[160px] max-w-[520px] overflow-auto whitespace-pre-wrap break-words rounded-lg border border-red-500/12 bg-red-500/6 px-4 py-2.5 text-[11px] text-error">
          {error.message}
        </pre>
        <button
          type="button"
          onClick={() => window.location.reload()}
          className="mt-2 rounded-lg border border-white/14 bg-white/6 px-5 py-[9px] text-[13px] font-semibold text-white/90"
        >
          Reload
        </button>
      </div>
    );
  }
}
