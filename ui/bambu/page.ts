// Rules of the control-level printer page, free of React.
import type { AlertVariant } from '../kit';
import type { Activity, ControlCommand, PrinterState, Severity } from '../services/printers/bambu/types';

/** The job actions the page offers for an activity. */
export function actionsFor(activity: Activity | undefined): ControlCommand[] {
  if (activity === 'printing') return ['pause', 'cancel'];
  if (activity === 'paused') return ['resume', 'cancel'];
  return [];
}

/** Whether an action asked for under `before` may still be sent under the newest state. */
export function actionStillApplies(before: PrinterState, latest: PrinterState | null): boolean {
  return latest !== null && latest.connection === 'online' && latest.job?.name === before.job?.name && (latest.activity === 'printing' || latest.activity === 'paused');
}

/** The text (key and values) of a failed command. */
export function commandFailure(error: unknown): { key: string; values?: Record<string, string> } {
  const code = String(error);
  if (code.startsWith('rejected:')) return { key: 'bambu.page.rejected', values: { reason: code.slice('rejected:'.length) } };
  if (code === 'not_confirmed' || code === 'unreachable') return { key: `bambu.page.${code}` };
  return { key: 'bambu.page.failed' };
}

const SEVERITY: Record<Severity, AlertVariant> = { fatal: 'destructive', warning: 'warning', info: 'default' };

export const severityVariant = (severity: Severity): AlertVariant => SEVERITY[severity] ?? 'default';
