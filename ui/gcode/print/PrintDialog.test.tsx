import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const hub = { get: vi.fn(), post: vi.fn(), patch: vi.fn(), del: vi.fn() };
vi.mock('../../services/hub/apiClient', () => ({
  hubGet: (...args: unknown[]) => hub.get(...args),
  hubPost: (...args: unknown[]) => hub.post(...args),
  hubPatch: (...args: unknown[]) => hub.patch(...args),
  hubDelete: (...args: unknown[]) => hub.del(...args),
}));
const ipc = vi.fn();
vi.mock('../../framework', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  invoke: (...args: unknown[]) => ipc(...args),
  listen: async () => () => undefined,
}));
vi.mock('../../services/printers', () => ({
  usePrinterContext: () => ({
    printers: [
      { source: 'cloud', id: 11, printer_name: 'Alpha', printer_model_key: 'K1' },
      { source: 'cloud', id: 12, printer_name: 'Beta', printer_model_key: 'X1' },
      { source: 'local', id: 'local:1', name: 'Desk', host: '10.0.0.2' },
    ],
  }),
}));
vi.mock('./catalog', () => ({
  usePrinterCatalog: () => ({
    index: {
      models: [
        { key: 'K1', name: 'Creatix K1', aliases: [] },
        { key: 'X1', name: 'Other X1', aliases: [] },
      ],
    },
    loading: false,
  }),
}));

import { i18n, initI18n } from '../../services/i18n';
import { gcodeTexts } from '../texts';
import { PrintDialog } from './PrintDialog';

initI18n([gcodeTexts]);
await i18n.changeLanguage('en');

const SHA = 'c'.repeat(64);
const header = {
  file_name: 'bracket.gcode',
  size: 10,
  printer_model: 'k1',
  nozzle_mm: 0.4,
  layer_height_mm: 0.2,
  filament_type: 'PETG',
  filament_colour: null,
  est_grams: 12.5,
  est_print_secs: 3600,
  layer_count: 50,
};
const overview = {
  devices: [
    { device_id: 11, printer_model_key: 'K1', participating: true, bed_state: 'clear', last_poll_slots: [{ material_type: 'PETG' }], declared_slots: null, idle_reason: 'idle' },
  ],
};

function answerIpc(overrides: Record<string, (args: unknown) => unknown> = {}) {
  ipc.mockImplementation(async (command: string, args: unknown) => {
    if (overrides[command]) return overrides[command](args);
    switch (command) {
      case 'stage_gcode_open':
        return 'ab'.repeat(16);
      case 'stage_gcode_finish':
        return '/stage/bracket.gcode';
      case 'inspect_gcode_file':
        return header;
      case 'upload_gcode_asset':
        return { sha256: SHA, plain_size: 10, cipher_size: 50, existed: false };
      default:
        return null;
    }
  });
}

const props = () => ({ token: 'tok', onClose: vi.fn(), onDone: vi.fn(), onBusyChange: vi.fn() });
const seedFile = (name = 'bracket.gcode') => ({ file: new File(['G1 X1 E1\n'], name), asset: null, nonce: 1 });

beforeEach(() => {
  vi.clearAllMocks();
  hub.get.mockImplementation(async (path: string) => (path.includes('overview') ? overview : { files: [] }));
  answerIpc();
});

describe('PrintDialog', () => {
  it('reads a dropped file, shows its model and facts, and places the order', async () => {
    hub.post.mockResolvedValue({ id: 'order-1' });
    hub.patch.mockResolvedValue({});
    const p = props();
    render(<PrintDialog seed={seedFile()} {...p} />);
    await screen.findByText('Model: Creatix K1');
    expect(screen.getByText('nozzle 0.4 mm')).toBeTruthy();
    expect(screen.getByText('≈ 1 h 0 min')).toBeTruthy();
    await waitFor(() => expect(screen.getByTestId('print-hint').textContent).toContain('Fit: 1 of 2 · free now: 1'));
    expect((screen.getByTestId('print-material') as HTMLInputElement).value).toBe('PETG');
    fireEvent.change(screen.getByTestId('print-quantity'), { target: { value: '007' } });
    fireEvent.click(screen.getByTestId('print-submit'));
    await waitFor(() => expect(p.onDone).toHaveBeenCalledWith({ describeFailed: false }));
    expect(ipc).toHaveBeenCalledWith('upload_gcode_asset', { path: '/stage/bracket.gcode', apiBase: 'https://hub.kelvora.tech', authToken: 'tok' });
    expect(hub.patch).toHaveBeenCalledWith(
      `/api/v1/gcode/${SHA}/metadata`,
      expect.objectContaining({ printer_model_key: 'K1', printer_model_source: 'file', est_grams: 12.5 }),
      'tok',
    );
    expect(hub.post).toHaveBeenCalledWith('/api/v1/production/orders', { name: 'bracket', gcode_hash: SHA, quantity: 7, material_type: 'PETG', printer_model_key: 'K1' }, 'tok');
    expect(screen.getByTestId('print-submit')).toHaveProperty('disabled', true);
  });

  it('keeps the form and warns on a 403 order', async () => {
    hub.post.mockRejectedValue(new Error('HTTP 403: {"error":"forbidden"}'));
    hub.patch.mockResolvedValue({});
    const p = props();
    render(<PrintDialog seed={seedFile()} {...p} />);
    await screen.findByText('Model: Creatix K1');
    await waitFor(() => expect(screen.getByTestId('print-submit').textContent).toBe('Print'));
    fireEvent.change(screen.getByTestId('print-quantity'), { target: { value: '3' } });
    fireEvent.click(screen.getByTestId('print-submit'));
    expect(await screen.findByTestId('print-notice')).toHaveProperty('textContent', 'You may view the queue but not change it. Ask an administrator for the operator role.');
    expect(p.onDone).not.toHaveBeenCalled();
    expect((screen.getByTestId('print-quantity') as HTMLInputElement).value).toBe('3');
    expect(screen.getByText('bracket.gcode')).toBeTruthy();
  });

  it("blocks an invalid quantity and an unknown model until the user names one, then orders it as the user's model", async () => {
    answerIpc({ inspect_gcode_file: () => ({ ...header, printer_model: 'Mystery 3000' }) });
    const p = props();
    render(<PrintDialog seed={seedFile()} {...p} />);
    await screen.findByText('The file names the model “Mystery 3000” — the catalogue has no such model.');
    fireEvent.change(screen.getByTestId('print-quantity'), { target: { value: '1.5' } });
    await waitFor(() => expect(screen.getByTestId('print-submit').textContent).toBe('Print'));
    fireEvent.click(screen.getByTestId('print-submit'));
    expect(await screen.findByText('Choose the printer model.')).toBeTruthy();
    fireEvent.change(screen.getByTestId('print-model-picker'), { target: { value: 'K1' } });
    expect(await screen.findByText('Quantity is a whole number from 1 to 1000.')).toBeTruthy();
    expect(hub.post).not.toHaveBeenCalled();
    // The model the user named is saved with the file as the user's, not the file's.
    hub.post.mockResolvedValue({ id: 'order-1' });
    hub.patch.mockResolvedValue({});
    fireEvent.change(screen.getByTestId('print-quantity'), { target: { value: '2' } });
    fireEvent.click(screen.getByTestId('print-submit'));
    await waitFor(() => expect(p.onDone).toHaveBeenCalledWith({ describeFailed: false }));
    expect(hub.patch).toHaveBeenCalledWith(`/api/v1/gcode/${SHA}/metadata`, expect.objectContaining({ printer_model_key: 'K1', printer_model_source: 'user' }), 'tok');
    expect(hub.post).toHaveBeenCalledWith('/api/v1/production/orders', expect.objectContaining({ printer_model_key: 'K1', quantity: 2 }), 'tok');
  });

  it('discards the stage of a file still being read when another file comes', async () => {
    let release!: () => void;
    answerIpc({
      stage_gcode_finish: () =>
        new Promise((resolve) => {
          release = () => resolve('/stage/first.gcode');
        }),
    });
    const p = props();
    const { rerender } = render(<PrintDialog seed={seedFile('first.gcode')} {...p} />);
    await screen.findByTestId('print-reading');
    answerIpc();
    rerender(<PrintDialog seed={{ file: new File(['x'], 'second.gcode'), asset: null, nonce: 2 }} {...p} />);
    await screen.findByText('Model: Creatix K1');
    await act(async () => release());
    expect(ipc).toHaveBeenCalledWith('stage_gcode_discard', { id: 'ab'.repeat(16) });
    expect(ipc.mock.calls.filter(([command]) => command === 'inspect_gcode_file')).toHaveLength(1);
  });
});
