// Keeps a failing widget inside its tile.
import { Component, type ReactNode } from 'react';

interface Props {
  widgetId: string;
  children: ReactNode;
}

export class TileBoundary extends Component<Props, { error: Error | null }> {
  state = { error: null as Error | null };

  static getDerivedStateFromError(error: unknown) {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  render() {
    if (!this.state.error) return this.props.children;
    return (
      <div role="alert" className="flex flex-col gap-1 p-4 text-sm text-red-400" data-testid={`tile-error-${this.props.widgetId}`}>
        <strong>Error in {this.props.widgetId}</strong>
        <span className="font-mono text-xs">{this.state.error.message}</span>
      </div>
    );
  }
}
