import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CommandResult } from '../production/printerCommands';

const printer = { runGcode: vi.fn(), readPrintStats: vi.fn(), printAction: vi.fn(), firmwareRestart: vi.fn() };
vi.mock('../production/printerCommands', async (original) => ({
  ...(await original<typeof import('../production/printerCommands')>()),
  runGcode: (...args: unknown[]) => printer.runGcode(...args),
  readPrintStats: (...args: unknown[]) => printer.readPrintStats(...args),
  printAction: (...args: unknown[]) => printer.printAction(...args),
  firmwareRestart: (...args: unknown[]) => printer.firmwareRestart(...args),
}));

import { i18n, initI18n } from '../i18n';
import type { LocalPrinter } from '../fleet/printerRecord';
import { useWorkshopActions } from './useWorkshopActions';
import type { PrinterView } from './viewModel';

initI18n();
await i18n.changeLanguage('en');

const record: LocalPrinter = { source: 'local', id: 'local:1', name: 'Vera', host: '127.0.47.9', port: 7125, addedAt: '' };
const view = { id: 'local:1', name: 'Vera', state: 'idle' } as PrinterView;
const sent = (over: Partial<CommandResult> = {}): CommandResult => ({ outcome: 'sent', refusal: null, message: null, ms: 5, ...over });
const wrapper = ({ children }: { children: ReactNode }) => <MemoryRouter>{children}</MemoryRouter>;
const onDiagnostics = vi.fn();
const hook = () => renderHook(() => useWorkshopActions([record], 'token', onDiagnostics), { wrapper }).result;

beforeEach(() => {
  vi.clearAllMocks();
  localStorage.clear();
});

describe('workshop commands', () => {
  it('folds a fast fan drag into the running command and then the last value', async () => {
    let finish!: (r: CommandResult) => void;
    printer.runGcode.mockImplementationOnce(() => new Promise((resolve) => (finish = resolve))).mockResolvedValue(sent());
    const result = hook();
    let first!: Promise<void>;
    await act(async () => {
      first = result.current.send({ kind: 'fan', percent: 20 }, view);
      void result.current.send({ kind: 'fan', percent: 40 }, view);
      void result.current.send({ kind: 'fan', percent: 60 }, view);
      await Promise.resolve();
    });
    await act(async () => {
      finish(sent());
      await first;
    });
    expect(printer.runGcode.mock.calls.map((call) => call[1])).toEqual(['M106 S51', 'M106 S153']);
  });

  it.each([
    ['printing', 'Vera: the printer is busy. The command was not sent.'],
    [undefined, 'Vera: the printer did not report its state. The command was not sent.'],
  ])('refuses a must-be-idle command when the printer reports %s', async (state, notice) => {
    printer.readPrintStats.mockResolvedValue(state ? { state, filename: null } : undefined);
    const result = hook();
    await act(() => result.current.send({ kind: 'home' }, view));
    expect(printer.runGcode).not.toHaveBeenCalled();
    expect(result.current.notices.get('local:1')?.text).toBe(notice);
  });

  it('sends home with the long limit when idle and reports a refusal in the printer\'s words', async () => {
    printer.readPrintStats.mockResolvedValue({ state: 'standby', filename: null });
    printer.runGcode.mockResolvedValueOnce(sent()).mockResolvedValueOnce(sent({ outcome: 'refused', refusal: 'printer', message: 'Must home axis first' }));
    const result = hook();
    await act(() => result.current.send({ kind: 'home' }, view));
    expect(printer.runGcode.mock.calls[0]!.slice(1, 2)).toEqual(['G28']);
    expect(printer.runGcode.mock.calls[0]![3]).toBe(180_000);
    await act(() => result.current.send({ kind: 'z', deltaMm: 0.01 }, view));
    expect(result.current.notices.get('local:1')?.text).toBe('Vera: Klipper: Must home axis first');
  });

  it('runs pause through the job action and counts the press', async () => {
    printer.printAction.mockResolvedValue(sent({ outcome: 'unknown' }));
    const result = hook();
    await act(() => result.current.run('pause', view));
    expect(printer.printAction.mock.calls[0]![1]).toBe('pause');
    expect(JSON.parse(localStorage.getItem('kelvora.workshop.actionCounts')!)).toEqual({ pause: 1 });
    expect(result.current.notices.get('local:1')?.tone).toBe('warning');
  });
});

describe('workshop actions', () => {
  it('opens the diagnostics of the printer behind the view', async () => {
    const result = hook();
    await act(() => result.current.run('diagnostics', view));
    expect(onDiagnostics).toHaveBeenCalledWith(record);
  });
});
