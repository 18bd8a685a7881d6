import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { PrinterDiagnosticsModal } from './PrinterDiagnosticsModal';

vi.mock('../../services/session/AuthProvider', () => ({ useAuth: () => ({ authToken: null, refreshAuth: async () => true }) }));
vi.mock('react-i18next', () => ({ useTranslation: () => ({ t: (key: string) => key }) }));

describe('diagnostics dialog', () => {
  it('says a printer without an address has none instead of diagnosing', () => {
    const hub = { source: 'cloud' as const, id: 7, name: 'Hub one' };
    render(<PrinterDiagnosticsModal isOpen onClose={() => undefined} printer={hub} printerIp={null} printerName="Hub one" />);
    expect(screen.getByTestId('diagnostics-no-ip').textContent).toBe('pp.noPrinterIp');
    expect(screen.queryByText('diagnostics.running')).toBeNull();
  });
});
