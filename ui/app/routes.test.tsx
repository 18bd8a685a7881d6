import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { PrinterRecord } from '../services/printers/printerRecord';
import { openWithoutSignIn } from './signInAccess';
import { runnableAction, whatsNewActions } from './actionRoutes';
import { useDeferredMenuAction } from './useDeferredMenuAction';

const local = (id: string): PrinterRecord => ({ source: 'local', id, name: id, host: '10.0.0.2', port: null, addedAt: '2025-01-01' });
const hub = (id: number, serial: string | null): PrinterRecord => ({ source: 'cloud', id, printer_serial: serial });

describe('access without sign-in', () => {
  it.each([
    ['/', true],
    ['/dashboard', true],
    ['/printer/local:ab', true],
    ['/printer/local:ab/files', true],
    ['/printer/local%3Aab/console', true],
    ['/printer/local%3Aabc', false],
    ['/printer/local:abc', false],
    ['/vpn', false],
    ['/settings', false],
  ])('with a local printer, %s open: %s', (path, open) => {
    expect(openWithoutSignIn([local('local:ab'), hub(3, 'S3')], path)).toBe(open);
  });

  it('opens nothing without local printers', () => {
    expect(openWithoutSignIn([hub(1, 'S1')], '/')).toBe(false);
  });
});

describe('action routes', () => {
  it('offers action routes by the current path', () => {
    const navigate = vi.fn();
    const onProduction = whatsNewActions(navigate, '/production');
    expect(onProduction['inventory.open'].available).toBe(false);
    expect(onProduction['notifications.open'].available).toBe(true);
    expect(whatsNewActions(navigate, '/login')['notifications.open'].available).toBe(false);
    expect(whatsNewActions(navigate, '/login')['inventory.open'].available).toBe(false);
    expect(whatsNewActions(navigate, '/production/parts/t-1')['inventory.open'].available).toBe(true);
    whatsNewActions(navigate, '/')['inventory.open'].run();
    expect(navigate).toHaveBeenCalledWith('/production?tab=inventory');
  });

  it.each([
    ['inventory.open', '/', '/production?tab=inventory'],
    ['inventory.open', '/production/parts/t-1', '/production?tab=inventory'],
    ['notifications.open', '/production', '/settings?tab=general'],
    ['inventory.open', '/production', null],
    ['inventory.open', '/login', null],
    ['notifications.open', '/login', null],
    ['spools.open', '/', null],
    ['toString', '/', null],
    ['', '/', null],
    [undefined, '/', null],
  ])('an item with action %s on %s runs: %s', (key, path, target) => {
    const navigate = vi.fn();
    const run = runnableAction(whatsNewActions(navigate, path), key);
    run?.();
    expect(run === null ? null : navigate.mock.calls[0][0]).toBe(target);
  });
});

describe('deferred menu action', () => {
  it('runs the stored action after focusing the trigger, and leaves an empty close alone', () => {
    let api: ReturnType<typeof useDeferredMenuAction<HTMLButtonElement>> | undefined;
    function Probe() {
      api = useDeferredMenuAction<HTMLButtonElement>();
      return <button ref={api.triggerRef}>trigger</button>;
    }
    render(<Probe />);
    const plain = new Event('focus', { cancelable: true });
    api!.onCloseAutoFocus(plain);
    expect(plain.defaultPrevented).toBe(false);

    const focusedAtRun: Element[] = [];
    api!.defer(() => focusedAtRun.push(document.activeElement!));
    const close = new Event('focus', { cancelable: true });
    api!.onCloseAutoFocus(close);
    expect(close.defaultPrevented).toBe(true);
    expect(focusedAtRun).toEqual([screen.getByText('trigger')]);
  });
});
