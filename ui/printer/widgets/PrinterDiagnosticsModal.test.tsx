import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { diagnosticsTarget, PrinterDiagnosticsModal } from './PrinterDiagnosticsModal';

vi.mock('../../account/AuthProvider', () => ({ useAuth: () => ({ authToken: null, refreshAuth: async () => true }) }));
vi.mock('react-i18next', () => ({ useTranslation: () => ({ t: (key: string) => key }) }));

describe('diagnostics dialog', () => {
  it('says a printer without an address has none instead of diagnosing', () => {
    const hub = { source: 'cloud' as const, id: 7, name: 'Hub one' };
    render(<PrinterDiagnosticsModal isOpen onClose={() => undefined} printer={hub} printerIp={null} printerName="Hub one" />);
    expect(screen.getByTestId('diagnostics-no-ip').textContent).toBe('pp.noPrinterIp');
    expect(screen.queryByText('diagnostics.running')).toBeNull();
  });

  it('probes the local host, or the given address of a hub printer', () => {
    expect(diagnosticsTarget({ source: 'local', id: 'l', name: 'L', host: '10.0.0.2', port: 7125, addedAt: '' }, null)).toMatchObject({ source: 'local', host: '10.0.0.2', port: 7125 });
    expect(diagnosticsTarget({ source: 'cloud', id: 1 }, '100.64.0.3')).toMatchObject({ source: 'cloud', host: '100.64.0.3' });
    expect(diagnosticsTarget({ source: 'cloud', id: 1 }, '')).toBeNull();
  });
});
