import { act, cleanup, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';

const mocks = vi.hoisted(() => ({
  printers: [] as Record<string, unknown>[],
  resolve: vi.fn(),
  provider: vi.fn(),
  pairedToken: null as string | null,
}));
vi.mock('../../services/printers', () => ({ usePrinterContext: () => ({ printers: mocks.printers }) }));
vi.mock('../../services/session/AuthProvider', () => ({ useAuth: () => ({ authToken: 'hub-token', refreshAuth: vi.fn() }) }));
vi.mock('../../services/hub/backendApi', () => ({ backendApi: { getPairedToken: async () => mocks.pairedToken } }));
vi.mock('../../services/printers/moonraker/endpoint', async (original) => ({ ...(await original<object>()), resolvePrinterEndpoint: mocks.resolve }));
vi.mock('../../services/printers/moonraker/MoonrakerProvider', () => ({
  MoonrakerProvider: (props: Record<string, unknown>) => {
    mocks.provider(props);
    return <div data-testid="connected" />;
  },
}));

import { PrinterEntry } from './PrinterEntry';

async function open(id: string) {
  render(
    <MemoryRouter initialEntries={[`/printer/${id}`]}>
      <Routes>
        <Route path="/printer/:id" element={<PrinterEntry />} />
      </Routes>
    </MemoryRouter>,
  );
  await act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));
}

afterEach(() => {
  mocks.resolve.mockReset();
  mocks.provider.mockReset();
  mocks.pairedToken = null;
});

describe('printer entry', () => {
  it('shows the unavailable screen, not the sign-in form, for a hub printer refused on its cloud target', async () => {
    mocks.printers = [{ source: 'cloud', id: 41, printer_serial: 'SN41', vpn: { ip_address: '100.64.0.41' }, printerVpnFailed: true }];
    mocks.resolve.mockResolvedValue({ status: 'unauthorized', endpoint: null });
    await open('SN41');
    expect(screen.getByTestId('printer-unreachable').textContent).toContain('remoteAccess.vpnFailed');
    expect(mocks.resolve.mock.calls[0]![0]).toMatchObject({ source: 'cloud', host: '100.64.0.41', deviceId: 41, port: null });
  });

  it('shows the no-address screen for a hub printer without an address and not-found for an unknown id', async () => {
    mocks.printers = [{ source: 'cloud', id: 42 }];
    await open('42');
    expect(screen.getByTestId('printer-no-ip')).toBeTruthy();
    cleanup();
    await open('nothing');
    expect(screen.getByTestId('printer-not-found')).toBeTruthy();
  });

  it('connects the socket of a paired local printer with the paired token on the companion endpoint', async () => {
    mocks.printers = [{ source: 'local', id: 'local:1', name: 'Bench', host: '192.168.1.20', port: null, addedAt: '', daemon: { version: '1.0', features: [] } }];
    mocks.pairedToken = 'paired-secret';
    mocks.resolve.mockResolvedValue({ status: 'ok', endpoint: { baseUrl: 'http://192.168.1.20:7200', port: 7200 } });
    await open('local:1');
    expect(screen.getByTestId('connected')).toBeTruthy();
    const props = mocks.provider.mock.calls.at(-1)![0] as { resolveConnectToken: () => Promise<unknown>; getAuthToken: () => unknown };
    expect(await props.resolveConnectToken()).toEqual({ param: 'access_token', value: 'paired-secret' });
    expect(props.getAuthToken()).toBe('paired-secret');
    expect(mocks.resolve.mock.calls[0]![1].getPairedToken()).toBe('paired-secret');
  });
});
