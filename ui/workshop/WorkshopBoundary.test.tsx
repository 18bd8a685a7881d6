import { render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { logger } from '../framework/logger';
import { WorkshopBoundary } from './WorkshopBoundary';

function Broken(): never {
  throw new Error('boom');
}

describe('workshop boundary', () => {
  it('logs a render error and switches to the list once', () => {
    const error = vi.spyOn(logger, 'error').mockImplementation(() => {});
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    const onFallback = vi.fn();
    const { container } = render(
      <WorkshopBoundary onFallback={onFallback}>
        <Broken />
      </WorkshopBoundary>,
    );
    expect(onFallback).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0]![0]).toBe('[workshop] главная упала, переходим на список:');
    expect(container.innerHTML).toBe('');
    error.mockRestore();
    quiet.mockRestore();
  });
});
