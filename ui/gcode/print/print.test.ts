import { describe, expect, it, vi } from 'vitest';
import type { GcodeHeader } from '../../services/gcode/staging';
import type { LibraryFile } from '../../services/gcode/client';
import type { ProductionDevice } from '../../services/production/productionApi';
import { dueDateToIso, materialFromFile, orderNameFromFile, placeProductionOrder, PrintJobInvalid } from '../../services/production/orderFlow';
import { writeErrorNotice } from '../../services/production/writeErrors';
import { blockerOf, hintOf, loadedMaterials, parseQuantity, printerFit, sortFits, suggestMaterial, tickedCompatible, type Candidate, type PrintFile } from './dialogModel';
import { PrintFileOwner, type FileState } from './fileOwner';

const header = (over: Partial<GcodeHeader> = {}): GcodeHeader => ({
  file_name: 'bracket.v2.gcode',
  size: 10,
  printer_model: 'K1',
  nozzle_mm: 0.4,
  layer_height_mm: 0.2,
  filament_type: 'petg',
  filament_colour: null,
  est_grams: 12.5,
  est_print_secs: 3600,
  layer_count: 50,
  ...over,
});
const disk = (over: Partial<GcodeHeader> = {}): PrintFile => ({ kind: 'disk', path: '/stage/a.gcode', header: header(over) });
const asset = (over: Partial<LibraryFile> = {}): LibraryFile => ({
  sha256: 'a'.repeat(64),
  filename: 'part.gcode',
  plain_size: 1,
  printer_model_key: 'K1',
  printer_model_source: 'file',
  nozzle_mm: null,
  layer_height_mm: null,
  est_grams: null,
  est_print_secs: null,
  slicer_material: 'PLA',
  created_at: null,
  in_use: false,
  ...over,
});
const device = (id: number, over: Partial<ProductionDevice> = {}): ProductionDevice => ({
  device_id: id,
  printer_model_key: 'K1',
  participating: true,
  bed_state: 'clear',
  bed_changed_at: null,
  declared_slots: null,
  last_poll_slot_count: null,
  last_poll_slots: [{ color: null, material_type: 'PETG' }],
  idle_reason: 'idle',
  last_attempt: null,
  ...over,
});
const candidate = (deviceId: number, name = `P${deviceId}`, modelKey: string | null = 'K1'): Candidate => ({ id: deviceId, deviceId, name, modelKey });

describe('quantity', () => {
  it.each([
    ['1', 1],
    ['007', 7],
    [' 12 ', 12],
    ['1000', 1000],
    ['1001', null],
    ['0', null],
    ['1.5', null],
    ['1e2', null],
    ['-3', null],
    ['', null],
  ])('%j → %s', (text, value) => expect(parseQuantity(text)).toBe(value));
});

describe('printer fit', () => {
  const devices = [
    device(1),
    device(2, { participating: false }),
    device(3, { bed_state: 'awaiting_removal' }),
    device(4, { last_poll_slots: [], declared_slots: [] }),
    device(5, { last_poll_slots: null }),
    device(6, {
      last_poll_slots: [],
      declared_slots: [
        { color: null, material_type: ' PLA ' },
        { color: null, material_type: 'PLA' },
        { color: null, material_type: 'ABS' },
      ],
    }),
    device(7, { printer_model_key: 'K1 Max' }),
    device(8, { printer_model_key: null }),
    device(9, { idle_reason: null }),
  ];
  it.each([
    [1, true, true, null],
    [2, true, false, { kind: 'not_participating' }],
    [3, true, false, { kind: 'bed' }],
    [4, true, false, { kind: 'material_empty' }],
    [5, true, false, { kind: 'material_unknown' }],
    [6, true, false, { kind: 'material', loaded: 'PLA, ABS', declared: true }],
    [7, false, false, { kind: 'model', fileModel: 'Creatix K1' }],
    [8, false, false, { kind: 'model_unknown' }],
    [9, true, true, null],
  ])('device %i: compatible %s, ready %s, reason %j', (id, compatible, ready, reason) => {
    expect(printerFit(candidate(id), 'K1', 'Creatix K1', 'PETG', devices)).toMatchObject({ compatible, readyNow: ready, reason });
  });

  it('judges by the candidate alone while devices or the material are unknown', () => {
    expect(printerFit(candidate(1, 'P', 'k1'), 'K1', null, 'PETG', null)).toMatchObject({ compatible: true, readyNow: false, reason: null });
    expect(printerFit(candidate(1, 'P', null), 'K1', null, 'PETG', null)).toMatchObject({ compatible: false, reason: { kind: 'model_unknown' } });
    expect(printerFit(candidate(1), 'K1', null, '  ', devices)).toMatchObject({ compatible: true, readyNow: false, reason: null });
  });

  it('sorts ready, compatible, then the rest by name, and counts only compatible ticks', () => {
    const fits = [1, 2, 7, 9].map((id) => printerFit(candidate(id, ['', 'd', 'c', 'b', '', '', '', 'a', '', 'e'][id]), 'K1', null, 'PETG', devices));
    expect(sortFits(fits).map((f) => f.name)).toEqual(['d', 'e', 'c', 'a']);
    expect(tickedCompatible(fits, new Set([9, 7, 1]))).toEqual([1, 9]);
  });

  it('blocks 101 ticked compatible printers', () => {
    const state = { file: disk(), model: 'K1', quantity: '2', material: 'PETG', mode: 'chosen' as const };
    expect(blockerOf({ ...state, tickedCount: 100 })).toBeNull();
    expect(blockerOf({ ...state, tickedCount: 101 })).toBe('printers');
    expect(blockerOf({ ...state, tickedCount: 0 })).toBe('printers');
    expect(blockerOf({ ...state, mode: 'any', tickedCount: 0 })).toBeNull();
    expect(blockerOf({ ...state, file: null, tickedCount: 1 })).toBe('file');
    expect(blockerOf({ ...state, model: null, tickedCount: 1 })).toBe('model');
    expect(blockerOf({ ...state, quantity: '1.5', tickedCount: 1 })).toBe('quantity');
    expect(blockerOf({ ...state, material: 'x'.repeat(33), tickedCount: 1 })).toBe('material');
  });

  it('summarises fitting and free printers, with the reason to wait', () => {
    const fits = [1, 2, 9].map((id) => printerFit(candidate(id), 'K1', null, 'PETG', devices));
    const base = { overviewLoading: false, devicesKnown: true, hasFile: true, model: 'K1', material: 'PETG', mode: 'any' as const, fits, ticked: new Set<number>() };
    expect(hintOf(base)).toEqual({ kind: 'summary', ready: 2, considered: 3, free: 1, waitKey: null });
    expect(hintOf({ ...base, mode: 'chosen', ticked: new Set([9]) })).toEqual({ kind: 'summary', ready: 1, considered: 1, free: 0, waitKey: 'printFiles.print.hint.waitBusy' });
    expect(hintOf({ ...base, mode: 'chosen', ticked: new Set([2]) })).toMatchObject({ ready: 0, waitKey: 'printFiles.print.hint.waitFitting' });
    expect(hintOf({ ...base, mode: 'chosen' })).toEqual({ kind: 'text', key: 'printFiles.print.hint.tickPrinters' });
    expect(hintOf({ ...base, overviewLoading: true })).toEqual({ kind: 'text', key: 'printFiles.print.hint.loading' });
    expect(hintOf({ ...base, devicesKnown: false })).toEqual({ kind: 'text', key: 'printFiles.print.hint.summaryUnavailable' });
  });

  it('lists loaded spellings, sensors first, skipping blank or padded ones', () => {
    const fits = [1, 6, 7].map((id) => printerFit(candidate(id), 'K1', null, 'PETG', devices));
    expect(loadedMaterials(fits, devices)).toEqual([
      { spelling: 'PETG', declared: false },
      { spelling: 'PLA', declared: true },
      { spelling: 'ABS', declared: true },
    ]);
  });
});

describe('material suggestion', () => {
  it('prefers the spelling most devices of the model carry, then any device, then the file in upper case', () => {
    const devices = [
      device(1, { last_poll_slots: [{ color: null, material_type: 'Petg' }] }),
      device(2, {
        last_poll_slots: [
          { color: null, material_type: 'PETG' },
          { color: null, material_type: 'petg' },
        ],
      }),
      device(3, { last_poll_slots: [{ color: null, material_type: 'PETG' }] }),
      device(4, { printer_model_key: 'X', last_poll_slots: [{ color: null, material_type: 'pEtG' }] }),
    ];
    expect(suggestMaterial(disk(), 'k1', devices)).toBe('PETG');
    expect(suggestMaterial(disk(), 'X', devices)).toBe('pEtG');
    expect(suggestMaterial(disk(), 'Z', [devices[3]])).toBe('pEtG');
    expect(suggestMaterial(disk({ filament_type: 'asa' }), 'K1', devices)).toBe('ASA');
    expect(suggestMaterial(disk({ filament_type: 'x'.repeat(33) }), 'K1', devices)).toBe('');
    expect(suggestMaterial(disk({ filament_type: '  ' }), 'K1', devices)).toBe('');
    expect(suggestMaterial(null, 'K1', devices)).toBe('');
  });
});

describe('order flow', () => {
  const input = { file: disk(), name: orderNameFromFile(disk()), quantity: 3, material: ' PETG ', dueAt: null, modelKey: 'K1', modelSource: 'file' as const, deviceIds: [] };
  const steps = () => ({
    upload: vi.fn(async () => ({ sha256: 'b'.repeat(64), plain_size: 1, cipher_size: 2, existed: false })),
    describe: vi.fn(async () => ({})),
    order: vi.fn(async (body: unknown) => body),
    onStage: vi.fn(),
    onDescribeFailed: vi.fn(),
  });

  it('uploads a disk file, saves its parameters and places the order', async () => {
    const s = steps();
    const body = await placeProductionOrder(input, s);
    expect(s.onStage.mock.calls.map(([stage]) => stage)).toEqual(['uploading', 'describing', 'ordering']);
    expect(s.describe).toHaveBeenCalledWith('b'.repeat(64), {
      printer_model_key: 'K1',
      printer_model_source: 'file',
      nozzle_mm: 0.4,
      est_grams: 12.5,
      est_print_secs: 3600,
      layer_count: 50,
      layer_height_mm: 0.2,
      slicer_material: 'petg',
    });
    expect(body).toEqual({ name: 'bracket.v2', gcode_hash: 'b'.repeat(64), quantity: 3, material_type: 'PETG', due_at: null, printer_model_key: 'K1', device_ids: [] });
  });

  it('places the order when describing fails, and skips both for a described library file', async () => {
    const s = steps();
    s.describe.mockRejectedValueOnce(new Error('HTTP 500: x'));
    await placeProductionOrder(input, s);
    expect(s.onDescribeFailed).toHaveBeenCalledOnce();
    expect(s.order).toHaveBeenCalledOnce();
    const library = steps();
    await placeProductionOrder({ ...input, file: { kind: 'library', asset: asset() } }, library);
    expect(library.upload).not.toHaveBeenCalled();
    expect(library.describe).not.toHaveBeenCalled();
    await placeProductionOrder({ ...input, file: { kind: 'library', asset: asset({ printer_model_key: null }) }, modelSource: 'user' }, library);
    expect(library.describe).toHaveBeenCalledWith('a'.repeat(64), { printer_model_key: 'K1', printer_model_source: 'user' });
  });

  it('rejects bad fields and a hash that is not a sha256', async () => {
    await expect(placeProductionOrder({ ...input, name: '  ' }, steps())).rejects.toMatchObject({ field: 'name' });
    await expect(placeProductionOrder({ ...input, quantity: 1001 }, steps())).rejects.toBeInstanceOf(PrintJobInvalid);
    await expect(placeProductionOrder({ ...input, material: 'x'.repeat(33) }, steps())).rejects.toMatchObject({ field: 'material' });
    const s = steps();
    s.upload.mockResolvedValueOnce({ sha256: 'ABC', plain_size: 1, cipher_size: 1, existed: true });
    await expect(placeProductionOrder(input, s)).rejects.toThrow('File hash is not a sha256');
    expect(s.order).not.toHaveBeenCalled();
  });

  it('reads names, dates, materials and failure notices', () => {
    expect(orderNameFromFile({ kind: 'library', asset: asset({ filename: '.hidden' }) })).toBe('.hidden');
    expect(dueDateToIso('2026-02-30')).toBeNull();
    expect(dueDateToIso('')).toBeNull();
    expect(new Date(dueDateToIso('2026-03-01')!).getHours()).toBe(23);
    expect(materialFromFile({ kind: 'library', asset: asset({ slicer_material: ' pla ' }) })).toBe('PLA');
    const t = (key: string) => key;
    expect(writeErrorNotice(new Error('HTTP 403: no'), t, 'c')).toEqual({ kind: 'message', text: 'production.notAPlanner', tone: 'warning' });
    expect(writeErrorNotice(new Error('HTTP 409: no'), t, 'c')).toEqual({ kind: 'message', text: 'c', tone: 'warning' });
    expect(writeErrorNotice(new Error('boom'), t, 'c')?.tone).toBe('error');
  });
});

describe('print file owner', () => {
  it('discards the first stage of two quick drops as soon as it exists, and shows only the second', async () => {
    const discarded: string[] = [];
    const states: FileState[] = [];
    const owner = new PrintFileOwner({
      discardStage: async (id) => void discarded.push(id),
      inspect: async (path) => header({ file_name: path }),
      onChange: (state) => states.push(state),
    });
    let first!: (value: { path: string; stageId: string }) => void;
    const one = owner.load('one.gcode', () => new Promise((resolve) => (first = resolve)));
    const two = owner.load('two.gcode', async () => ({ path: '/two', stageId: 's2' }));
    await two;
    first({ path: '/one', stageId: 's1' });
    await one;
    expect(discarded).toEqual(['s1']);
    expect(states.at(-1)).toMatchObject({ kind: 'disk', header: { file_name: '/two' } });
    expect(states.some((s) => s.kind === 'disk' && s.header.file_name === '/one')).toBe(false);
  });

  it('defers the discard of the held stage until the send has ended', async () => {
    const discarded: string[] = [];
    const owner = new PrintFileOwner({ discardStage: async (id) => void discarded.push(id), inspect: async () => header(), onChange: () => undefined });
    await owner.load('a.gcode', async () => ({ path: '/a', stageId: 's1' }));
    let finish!: () => void;
    const sent = owner.send(new Promise<void>((resolve) => (finish = resolve)));
    owner.clear();
    await Promise.resolve();
    expect(discarded).toEqual([]);
    finish();
    await sent;
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(discarded).toEqual(['s1']);
  });

  it('reports a failed read, and a picked path holds no stage', async () => {
    const discardStage = vi.fn(async () => undefined);
    const states: FileState[] = [];
    const owner = new PrintFileOwner({ discardStage, inspect: async () => Promise.reject(new Error('bad')), onChange: (s) => states.push(s) });
    await owner.load('x.gcode', async () => ({ path: '/x', stageId: null }));
    expect(states.at(-1)).toEqual({ kind: 'failed', name: 'x.gcode' });
    owner.clear();
    expect(discardStage).not.toHaveBeenCalled();
  });
});
