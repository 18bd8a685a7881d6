// The dashboard layout of one printer, saved after every change.
import { useCallback, useState } from 'react';
import { applyLayoutOp, loadLayout, saveLayout, type Layout, type LayoutOp } from './layout';
import { widgetDefs } from './widgetDefs';

export function useDashboardLayout(printerId: string) {
  const [state, setState] = useState<{ printerId: string; layout: Layout }>(() => ({ printerId, layout: loadLayout(printerId, widgetDefs) }));
  const current = state.printerId === printerId ? state : { printerId, layout: loadLayout(printerId, widgetDefs) };
  if (current !== state) setState(current);

  const apply = useCallback(
    (op: LayoutOp) =>
      setState((previous) => {
        const layout = applyLayoutOp(previous.layout, op, widgetDefs);
        if (layout === previous.layout) return previous;
        saveLayout(previous.printerId, layout);
        return { ...previous, layout };
      }),
    [],
  );
  return { layout: current.layout, apply };
}
