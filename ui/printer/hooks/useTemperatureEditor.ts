// The three-digit target editor of a heater.
import { useState } from 'react';
import { resolveTemperatureCommit, sanitiseTemperatureInput, temperatureAction, type HeaterLimit } from '../../services/printers/heaterLimits';

export function useTemperatureEditor(apply: (target: number) => void, limit: HeaterLimit | null) {
  const [mode, setMode] = useState<'idle' | 'editing'>('idle');
  const [value, setValue] = useState('');
  const action = temperatureAction(value, limit);
  const close = () => {
    setMode('idle');
    setValue('');
  };
  return {
    mode,
    isEditing: mode === 'editing',
    value,
    action,
    showSave: action === 'cool' || action === 'set',
    maxTemp: limit?.max ?? null,
    open: () => {
      setMode('editing');
      setValue('');
    },
    change: (text: string) => setValue(sanitiseTemperatureInput(text)),
    cancel: close,
    commit: () => {
      const target = resolveTemperatureCommit(value, limit);
      if (target !== null) {
        apply(target);
        close();
      }
      return target;
    },
  };
}
