import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CommandResult } from '../services/printers/printerCommands';

const printer = {
  runGcode: vi.fn(),
  readPrintStats: vi.fn(),
  printAction: vi.fn(),
  firmwareRestart: vi.fn(),
  startPrint: vi.fn(),
  readLastJob: vi.fn(),
  readIdleBedTemperature: vi.fn(),
};
vi.mock('../services/printers/printerCommands', async (original) => ({
  ...(await original<typeof import('../services/printers/printerCommands')>()),
  runGcode: (...args: unknown[]) => printer.runGcode(...args),
  readPrintStats: (...args: unknown[]) => printer.readPrintStats(...args),
  printAction: (...args: unknown[]) => printer.printAction(...args),
  firmwareRestart: (...args: unknown[]) => printer.firmwareRestart(...args),
  startPrint: (...args: unknown[]) => printer.startPrint(...args),
  readLastJob: (...args: unknown[]) => printer.readLastJob(...args),
  readIdleBedTemperature: (...args: unknown[]) => printer.readIdleBedTemperature(...args),
}));
const hub = { clearBed: vi.fn() };
vi.mock('../services/production/productionApi', async (original) => ({
  ...(await original<typeof import('../services/production/productionApi')>()),
  clearBed: (...args: unknown[]) => hub.clearBed(...args),
}));
const navigate = vi.fn();
vi.mock('react-router-dom', async (original) => ({ ...(await original<typeof import('react-router-dom')>()), useNavigate: () => navigate }));

import { i18n, initI18n } from '../services/i18n';
import { productionTexts } from '../production/texts';
import { dockTexts } from './dock/texts';
import type { LocalPrinter } from '../services/printers/printerRecord';
import type { Overview, ProductionDevice } from '../services/production/productionApi';
import { printerRoute } from '../services/printers/routes';
import { journal } from './actionStores';
import { useWorkshopActions, type WorkshopHandlers } from './useWorkshopActions';
import type { WorkshopDialogsController } from './WorkshopDialogs';
import type { PrinterView } from './viewModel';

initI18n([dockTexts, productionTexts]);
await i18n.changeLanguage('en');

let seq = 0;
const sent = (over: Partial<CommandResult> = {}): CommandResult => ({ outcome: 'sent', refusal: null, message: null, ms: 5, ...over });
const handlers = (): WorkshopHandlers => ({
  onDiagnostics: vi.fn(),
  onDelete: vi.fn(),
  onRemoteAccess: vi.fn(),
  onPair: vi.fn(),
  onAutoFix: vi.fn(),
  onRename: vi.fn(),
  onLocalModel: vi.fn(),
  confirm: vi.fn(async () => true),
});
const dialogs = (): WorkshopDialogsController => ({ open: null, openBed: vi.fn(), openPrint: vi.fn(), openDeviceModel: vi.fn(), close: vi.fn() });
const device = (over: Partial<ProductionDevice> = {}): ProductionDevice => ({
  device_id: 7,
  printer_model_key: null,
  participating: false,
  bed_state: 'awaiting_removal',
  bed_changed_at: null,
  declared_slots: null,
  last_poll_slot_count: null,
  last_poll_slots: null,
  idle_reason: null,
  last_attempt: { task_id: 't1', on_bed: true, order_name: 'Bracket', seq: 1, order_quantity: 2, verdict: null },
  ...over,
});
const overviewWith = (d: ProductionDevice): Overview => ({ generated_at: null, queues: [], orders: [], leases: [], blocked: [], devices: [d], bed_gate: true });

/** A fresh printer (its own id, so the run-wide stores start empty for it) and the hook over it. */
function setup(state: PrinterView['state'] = 'idle', extra: { overview?: Overview; linked?: boolean; liveFile?: string } = {}) {
  seq += 1;
  const record: LocalPrinter = {
    source: 'local',
    id: `local:${seq}`,
    name: 'Vera',
    host: '127.0.53.9',
    port: 7125,
    addedAt: '',
    ...(extra.linked ? { hubDeviceId: 7, hubAccountSub: 'ann' } : {}),
  } as LocalPrinter;
  const view = { id: record.id, name: 'Vera', state, reasonKey: null, live: { filename: extra.liveFile } } as unknown as PrinterView;
  const options = {
    token: 'token',
    printers: [record],
    views: [view],
    overview: extra.overview ?? null,
    wantsOverview: !!extra.overview,
    dialogs: dialogs(),
    handlers: handlers(),
    onChanged: vi.fn(),
  };
  const hook = renderHook((props) => useWorkshopActions(props), { initialProps: options });
  return { record, view, options, result: hook.result, rerender: hook.rerender };
}

beforeEach(() => {
  vi.clearAllMocks();
  localStorage.clear();
});

describe('workshop commands', () => {
  it('folds a fast fan drag into the running command and then the last value', async () => {
    let finish!: (r: CommandResult) => void;
    printer.runGcode.mockImplementationOnce(() => new Promise((resolve) => (finish = resolve))).mockResolvedValue(sent());
    const { result, view } = setup();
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
    expect(journal.entries(view.id).map((e) => `${e.label} ${e.phase}`)).toEqual(['Part fan 60 % done', 'Part fan 20 % done']);
  });

  it.each([
    ['printing', 'Vera: the printer is busy. The command was not sent.'],
    [undefined, 'Vera: the printer did not report its state. The command was not sent.'],
  ])('refuses a must-be-idle command when the printer reports %s', async (state, notice) => {
    printer.readPrintStats.mockResolvedValue(state ? { state, filename: null } : undefined);
    const { result, view } = setup();
    await act(() => result.current.send({ kind: 'home' }, view));
    expect(printer.runGcode).not.toHaveBeenCalled();
    expect(result.current.notices.get(view.id)?.text).toBe(notice);
    expect(journal.entries(view.id)[0]).toMatchObject({ label: 'Home (G28)', phase: 'refused', note: notice });
  });

  it("sends home with the long limit when idle and reports a refusal in the printer's words", async () => {
    printer.readPrintStats.mockResolvedValue({ state: 'standby', filename: null });
    printer.runGcode.mockResolvedValueOnce(sent()).mockResolvedValueOnce(sent({ outcome: 'refused', refusal: 'printer', message: 'Must home axis first' }));
    const { result, view } = setup('printing');
    await act(() => result.current.send({ kind: 'home' }, view));
    expect(printer.runGcode.mock.calls[0]!.slice(1, 2)).toEqual(['G28']);
    expect(printer.runGcode.mock.calls[0]![3]).toBe(180_000);
    await act(() => result.current.send({ kind: 'z', deltaMm: 0.01 }, view));
    expect(result.current.notices.get(view.id)?.text).toBe('Vera: Klipper: Must home axis first');
    expect(journal.entries(view.id)[0]).toMatchObject({ label: 'Z offset +0,01 mm', phase: 'refused' });
  });

  it('drops a Z step of a printer that is not printing', async () => {
    const { result, view } = setup('paused');
    await act(() => result.current.send({ kind: 'z', deltaMm: 0.05 }, view));
    expect(printer.runGcode).not.toHaveBeenCalled();
    expect(journal.entries(view.id)).toEqual([]);
  });
});

describe('workshop actions', () => {
  it('runs pause through the job action, counts the press and shows no notice while waiting', async () => {
    printer.printAction.mockResolvedValue(sent({ outcome: 'unknown' }));
    const { result, view } = setup('printing');
    await act(() => result.current.run('pause', view));
    expect(printer.printAction.mock.calls[0]![1]).toBe('pause');
    expect(JSON.parse(localStorage.getItem('kelvora.workshop.actionCounts')!)).toEqual({ pause: 1 });
    expect(result.current.notices.size).toBe(0);
    expect(journal.entries(view.id)[0]).toMatchObject({ label: 'Pause', phase: 'unknown' });
  });

  it('cancels and restarts: the ring and the dock share the remembered file', async () => {
    printer.readPrintStats.mockResolvedValue({ state: 'printing', filename: 'bracket.gcode' });
    printer.printAction.mockResolvedValue(sent());
    const { result, view, options, rerender } = setup('printing', { liveFile: 'bracket.gcode' });
    await act(() => result.current.run('recancel', view));
    const idle = { ...view, state: 'idle' as const };
    rerender({ ...options, views: [idle] });
    printer.readPrintStats.mockResolvedValue({ state: 'cancelled', filename: 'bracket.gcode' });
    printer.readLastJob.mockResolvedValue({ filename: 'bracket.gcode', status: 'cancelled' });
    printer.startPrint.mockResolvedValue(sent());
    const other = renderHook(() => useWorkshopActions({ ...options, views: [idle] })).result;
    await act(() => other.current.run('restartFile', idle));
    expect(printer.startPrint.mock.calls[0]![1]).toBe('bracket.gcode');
    expect(journal.entries(view.id).map((e) => `${e.label} ${e.phase}`)).toEqual(['Start again done', 'Cancel and redo done']);
  });

  it('restarts Klipper from the printer page when the bed is warm', async () => {
    printer.readIdleBedTemperature.mockResolvedValue(55);
    const { result, view, record } = setup('error');
    await act(() => result.current.run('restart', view));
    expect(printer.firmwareRestart).not.toHaveBeenCalled();
    expect(navigate).toHaveBeenCalledWith(printerRoute(record));
    expect(result.current.notices.get(view.id)?.text).toMatch(/the bed is hot/);
  });

  it('answers that the server gives the work for a printer in production', async () => {
    const { result, view } = setup('idle', { linked: true, overview: overviewWith(device({ participating: true, bed_state: 'clear', last_attempt: null })) });
    await act(() => result.current.run('repeat', view));
    expect(printer.startPrint).not.toHaveBeenCalled();
    expect(result.current.notices.get(view.id)?.text).toMatch(/the server gives this printer its work/);
  });

  it('confirms a bed as good by its sensor slots, else opens the bed dialog', async () => {
    hub.clearBed.mockResolvedValue({});
    const sensed = setup('awaiting', { linked: true, overview: overviewWith(device({ last_poll_slots: [{ slot: '0', material_type: 'PLA', color: '#FF0000' }] })) });
    await act(() => sensed.result.current.run('good', sensed.view));
    expect(hub.clearBed).toHaveBeenCalledWith('token', 7, { verdict: 'good', scrap_reason: null, scrap_note: null, slots: null });
    expect(sensed.options.onChanged).toHaveBeenCalled();
    const blind = setup('awaiting', { linked: true, overview: overviewWith(device()) });
    await act(() => blind.result.current.run('good', blind.view));
    expect(hub.clearBed).toHaveBeenCalledTimes(1);
    expect(blind.options.dialogs.openBed).toHaveBeenCalledWith(expect.objectContaining({ deviceId: 7, name: 'Vera' }));
  });

  it('asks before taking a printing printer out of production', async () => {
    const { result, view, options } = setup('printing', { linked: true, overview: overviewWith(device({ participating: true })) });
    vi.mocked(options.handlers.confirm).mockResolvedValue(false);
    await act(() => result.current.run('participation', view));
    expect(options.handlers.confirm).toHaveBeenCalledWith(expect.objectContaining({ title: 'Take “Vera” out of production?', danger: false }));
  });

  it("hands the dashboard's actions to its handlers and opens pages", async () => {
    const { result, view, options, record } = setup('error');
    for (const id of ['diagnostics', 'rename', 'delete', 'pair', 'model']) await act(() => result.current.run(id, view));
    expect(options.handlers.onDiagnostics).toHaveBeenCalledWith(record);
    expect(options.handlers.onRename).toHaveBeenCalledWith(record);
    expect(options.handlers.onDelete).toHaveBeenCalledWith(record);
    expect(options.handlers.onPair).toHaveBeenCalledWith(record);
    expect(options.handlers.onLocalModel).toHaveBeenCalledWith(record);
    await act(() => result.current.run('console', view));
    expect(navigate.mock.calls.at(-1)![0]).toMatch(/\/console$/);
    await act(() => result.current.run('newPrint', view));
    expect(navigate.mock.calls.at(-1)![0]).toMatch(/\/files$/);
  });

  it("opens the hub device's model dialog for a linked printer", async () => {
    const { result, view, options } = setup('idle', { linked: true, overview: overviewWith(device({ printer_model_key: 'rk730' })) });
    await act(() => result.current.run('model', view));
    expect(options.dialogs.openDeviceModel).toHaveBeenCalledWith(7, 'rk730');
    expect(options.handlers.onLocalModel).not.toHaveBeenCalled();
  });

  it('says a printer gone from the list was not commanded', async () => {
    const { result, view } = setup('printing');
    await act(() => result.current.run('pause', { ...view, id: 'local:gone' }));
    expect(result.current.notices.get('local:gone')?.text).toBe('Vera: this printer is no longer in the list. No command was sent.');
    expect(printer.printAction).not.toHaveBeenCalled();
  });
});
