// Any render error of the workshop hands the dashboard back to the list.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { logger } from '../framework/logger';

export class WorkshopBoundary extends Component<{ onFallback: () => void; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    logger.error('[workshop] главная упала, переходим на список:', error, info.componentStack);
    this.props.onFallback();
  }

  render() {
    return this.state.failed ? null : this.props.children;
  }
}
