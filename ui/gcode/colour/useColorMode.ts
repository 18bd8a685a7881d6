// The colour mode shared by every toolpath view, kept in local storage.
import { useCallback, useMemo, useState } from 'react';
import type { GcodeFacts } from '../../services/gcode/toolpath/facts';
import type { ToolpathModel } from '../../services/gcode/toolpath/model';
import { buildColorField, isColorMode, type ColorField, type ColorMode } from './modes';

export const COLOR_MODE_KEY = 'gcode.colorMode';

export function readColorMode(fallback: ColorMode): ColorMode {
  try {
    const stored = localStorage.getItem(COLOR_MODE_KEY);
    return isColorMode(stored) ? stored : fallback;
  } catch {
    return fallback;
  }
}

export function useColorMode(fallback: ColorMode): { mode: ColorMode; setMode: (mode: ColorMode) => void } {
  const [mode, setModeState] = useState(() => readColorMode(fallback));
  const setMode = useCallback((next: ColorMode) => {
    setModeState(next);
    try {
      localStorage.setItem(COLOR_MODE_KEY, next);
    } catch {
      // A full or blocked storage only loses the choice for the next start.
    }
  }, []);
  return { mode, setMode };
}

export function useColorField(model: ToolpathModel | null, mode: ColorMode, facts?: GcodeFacts | null): ColorField | null {
  return useMemo(() => (model ? buildColorField(model, mode, 'aurora', facts) : null), [model, mode, facts]);
}
