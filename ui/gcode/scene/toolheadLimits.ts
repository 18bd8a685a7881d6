// The printer's reachable volume from its toolhead's axis limits.
import { useEffect, useState } from 'react';
import { asObject } from '../../kit/wire';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { readStatus } from '../../services/printers/status';

export interface ToolheadLimits {
  size: { x: number; y: number };
  origin: { x: number; y: number };
  height: number;
}

const QUERY = '/printer/objects/query?toolhead=axis_minimum,axis_maximum';

const axes = (value: (number | undefined)[] | undefined): number[] | null =>
  value && value.length >= 3 && value.slice(0, 3).every((n) => n !== undefined) ? (value as number[]) : null;

/** Limits from a query answer (`{status: {toolhead: …}}`); null unless both lists hold three numbers and the volume is positive. */
export function toolheadLimitsOf(answer: unknown): ToolheadLimits | null {
  const toolhead = readStatus(asObject(answer)?.status).toolhead;
  const min = axes(toolhead?.axisMinimum);
  const max = axes(toolhead?.axisMaximum);
  if (!min || !max) return null;
  const origin = { x: Math.max(0, min[0]), y: Math.max(0, min[1]) };
  const size = { x: max[0] - origin.x, y: max[1] - origin.y };
  const height = max[2] - Math.max(0, min[2]);
  return size.x > 0 && size.y > 0 && height > 0 ? { size, origin, height } : null;
}

export function useToolheadLimits(enabled = true): ToolheadLimits | null {
  const { client } = useMoonraker();
  const [limits, setLimits] = useState<ToolheadLimits | null>(null);
  useEffect(() => {
    setLimits(null);
    if (!enabled) return;
    let current = true;
    void client
      .request<unknown>(QUERY)
      .then((answer) => current && setLimits(answer.success ? toolheadLimitsOf(answer.data) : null))
      .catch(() => current && setLimits(null));
    return () => {
      current = false;
    };
  }, [client, enabled]);
  return limits;
}
