import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Spool } from '../../../services/production/inventoryApi';
import { runKey, runStore } from '../runs/runStore';
import { DEFAULT_TOPOLOGY, slotConfigOf } from '../topology';
import { LoadDialog, UnloadDialog } from './RunDialogs';

const sent: string[] = [];
const client = {
  url: 'http://127.0.0.1:7125',
  sendGcode: vi.fn(async (script: string) => {
    sent.push(script);
    return { success: true as const, data: 'ok' };
  }),
  setExtruderTemp: vi.fn(async (target: number, index = 0) => {
    sent.push(`heater ${index} ${target}`);
    return { success: true as const, data: 'ok' };
  }),
};
vi.mock('../../../services/printers/moonraker/MoonrakerProvider', () => ({ useMoonraker: () => ({ client, status: null }) }));
vi.mock('../../../services/printers/page/contexts', () => ({ usePrinterState: () => ({ isConnected: true, isPrinting: false }) }));

const slot = DEFAULT_TOPOLOGY.slots[0];
const slotProps = { slotId: slot.id, letter: 'A', config: slotConfigOf(DEFAULT_TOPOLOGY, slot), contract: DEFAULT_TOPOLOGY.contract, blocker: null, onClose: () => undefined };
const address = { device_id: 7, system: 'reelmark' as const, slot_id: '1' };
const petg: Spool = {
  code: '4F7K9QZ2',
  number: 42,
  state: 'in_stock',
  binding: null,
  remaining_g: 640,
  net_weight_g: 1000,
  spool_weight_g: 200,
  material: 'PETG',
  manufacturer: 'Acme',
  name: 'Basic',
  depleted: false,
  location: null,
  density: 1.27,
  color_hex: '#1188ff',
};

afterEach(() => {
  runStore.set(runKey(client.url, slot.id), null);
  sent.length = 0;
});

describe('load dialog with the inventory', () => {
  it('loads a found warehouse spool at its material temperature and goes on when binding is refused', async () => {
    const bind = vi.fn(async () => 'role' as const);
    render(<LoadDialog {...slotProps} inventory={{ spools: [petg], address, bound: null, bind, returnToStock: vi.fn() }} />);
    fireEvent.change(screen.getByTestId('spool-query'), { target: { value: '№ 42' } });
    expect(screen.getByTestId('spool-found').textContent).toContain('PETG');
    expect((screen.getByTestId('load-temp') as HTMLInputElement).value).toBe('230');
    await act(async () => {
      fireEvent.click(screen.getByTestId('run-start'));
    });
    expect(bind).toHaveBeenCalledWith('4F7K9QZ2');
    expect(sent[0]).toBe('heater 0 230');
    expect(sent[1]).toContain('SAVE_VARIABLE VARIABLE=spool_1_remaining_g VALUE=640');
    expect(runStore.get(runKey(client.url, slot.id))?.spoolIdentityGcode).toContain(`VALUE='"4F7K9QZ2"'`);
    expect(screen.getByTestId('bind-note').textContent).toBe('pp.flSpoolBindRole');
    expect(screen.getByTestId('run-stage').dataset.stage).toBe('insert');
  });

  it('offers the bound spool back to stock after the unload, weighed on a scale when the printer kept no remainder', async () => {
    const returnToStock = vi.fn(async () => 'ok' as const);
    const key = runKey(client.url, slot.id);
    runStore.set(key, null);
    render(<UnloadDialog {...slotProps} inventory={{ spools: [petg], address, bound: { ...petg, binding: { ...address } }, bind: vi.fn(), returnToStock }} />);
    await act(async () => {
      fireEvent.click(screen.getByTestId('run-start'));
    });
    expect(runStore.get(key)).toMatchObject({ mode: 'unload', returnCode: '4F7K9QZ2' });
    act(() => runStore.patch(key, { stage: 'done' }));
    expect(screen.getByTestId('return-form').textContent).toContain('pp.flReturnScale');
    for (const [typed, expected] of [
      ['lots', 'pp.flReturnInvalid'],
      ['10300', 'pp.flReturnInvalid'],
    ]) {
      fireEvent.change(screen.getByTestId('return-weight'), { target: { value: typed } });
      await act(async () => fireEvent.click(screen.getByTestId('return-save')));
      expect(screen.getByTestId('return-note').textContent).toBe(expected);
    }
    expect(returnToStock).not.toHaveBeenCalled();
    fireEvent.change(screen.getByTestId('return-weight'), { target: { value: '850,5' } });
    await act(async () => fireEvent.click(screen.getByTestId('return-save')));
    expect(returnToStock).toHaveBeenCalledWith(650.5, '4F7K9QZ2');
    expect(screen.getByTestId('return-note').textContent).toBe('pp.flReturnDone');
    // Back in stock: the form takes no second return.
    expect((screen.getByTestId('return-save') as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTestId('return-weight') as HTMLInputElement).disabled).toBe(true);
  });

  it('lets a refused return be tried again', async () => {
    const returnToStock = vi.fn(async () => 'failed' as const);
    const key = runKey(client.url, slot.id);
    render(<UnloadDialog {...slotProps} inventory={{ spools: [petg], address, bound: { ...petg, binding: { ...address } }, bind: vi.fn(), returnToStock }} />);
    await act(async () => {
      fireEvent.click(screen.getByTestId('run-start'));
    });
    act(() => runStore.patch(key, { stage: 'done' }));
    await act(async () => fireEvent.click(screen.getByTestId('return-save')));
    expect(returnToStock).toHaveBeenCalledWith(null, '4F7K9QZ2');
    expect(screen.getByTestId('return-note').textContent).toBe('pp.flReturnFailed');
    expect((screen.getByTestId('return-save') as HTMLButtonElement).disabled).toBe(false);
  });
});
