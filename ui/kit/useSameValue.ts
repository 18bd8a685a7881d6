// A value kept from an earlier render while its contents stay the same: effects
// and memos that depend on it run when the contents change, not whenever a
// caller builds the same value anew.
import { useRef } from 'react';

export function useSameValue<T>(value: T, key: string = JSON.stringify(value) ?? ''): T {
  const kept = useRef({ key, value });
  if (kept.current.key !== key) kept.current = { key, value };
  return kept.current.value;
}
