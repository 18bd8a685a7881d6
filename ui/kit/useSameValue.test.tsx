import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useSameValue } from './useSameValue';

describe('useSameValue', () => {
  it('keeps the first of equal values and takes a changed one', () => {
    const { result, rerender } = renderHook(({ value }) => useSameValue(value), { initialProps: { value: { host: 'a', port: 1 } } });
    const first = result.current;
    rerender({ value: { host: 'a', port: 1 } });
    expect(result.current).toBe(first);
    rerender({ value: { host: 'a', port: 2 } });
    expect(result.current).toEqual({ host: 'a', port: 2 });
    expect(result.current).not.toBe(first);
  });
});
