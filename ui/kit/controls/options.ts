// Filtering and creation rules of the combobox.
import type { ReactNode } from 'react';

export interface ComboboxOption {
  value: string;
  label: string;
  description?: string;
  icon?: ReactNode;
}

export function filterOptions(options: ComboboxOption[], query: string): ComboboxOption[] {
  const q = query.toLowerCase();
  if (q === '') return options;
  return options.filter((o) => [o.label, o.value, o.description ?? ''].some((text) => text.toLowerCase().includes(q)));
}

export function canCreate(options: ComboboxOption[], query: string, allowCreate: boolean): boolean {
  if (!allowCreate || query === '') return false;
  const q = query.toLowerCase();
  return !options.some((o) => o.label.toLowerCase() === q);
}
