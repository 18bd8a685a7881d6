import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { initI18n } from '../../services/i18n';
import { widgetsTexts } from '../widgets/texts';
import SettingsTab from './SettingsTab';

initI18n([widgetsTexts]);

const sent: string[] = [];
const client = {
  sendGcode: vi.fn(async (script: string) => {
    sent.push(script);
    return { success: true as const, data: 'ok' };
  }),
  getServerInfo: vi.fn(async () => ({ success: false as const, error: 'offline' })),
};
const moonraker = { client, status: { toolhead: { maxVelocity: 300, maxAccel: 3000, activeExtruder: 'extruder' } }, isConnected: true, wsConnected: true, error: null };
vi.mock('../../services/printers/moonraker/MoonrakerProvider', () => ({ useMoonraker: () => moonraker }));
vi.mock('../../services/printers/page/contexts', () => ({ usePrinterState: () => ({ canControl: true, klipperState: 'ready' }) }));
vi.mock('../hooks/useMotion', () => ({ useMotion: () => ({}) }));
vi.mock('../hooks/useZMovingPart', () => ({ useZMovingPart: () => ({ part: 'bed', override: null, fromProfile: null, setOverride: () => undefined }) }));
vi.mock('../page/ToastProvider', () => ({ useToast: () => ({ error: vi.fn(), success: vi.fn() }) }));

describe('settings tab motion limits', () => {
  it("shows the printer's limits until edited, keeps what was typed when the status changes, and the printer's again once sent", async () => {
    const { rerender } = render(<SettingsTab />);
    const velocity = () => screen.getByTestId('limit-velocity-input') as HTMLInputElement;
    const accel = () => screen.getByTestId('limit-accel-input') as HTMLInputElement;
    expect([velocity().value, accel().value]).toEqual(['300', '3000']);

    fireEvent.change(velocity(), { target: { value: '0' } });
    fireEvent.change(accel(), { target: { value: '5000' } });
    moonraker.status = { toolhead: { maxVelocity: 250, maxAccel: 2500, activeExtruder: 'extruder' } };
    rerender(<SettingsTab />);
    expect([velocity().value, accel().value]).toEqual(['0', '5000']);

    await act(async () => {
      fireEvent.click(screen.getByTestId('settings-limits-apply'));
    });
    expect(sent).toEqual(['SET_VELOCITY_LIMIT ACCEL=5000']);
    expect([velocity().value, accel().value]).toEqual(['250', '2500']);

    // A refused command keeps the edit.
    client.sendGcode.mockImplementationOnce(async () => ({ success: false, error: 'busy' }) as never);
    fireEvent.change(velocity(), { target: { value: '400' } });
    await act(async () => {
      fireEvent.click(screen.getByTestId('settings-limits-apply'));
    });
    expect([velocity().value, accel().value]).toEqual(['400', '2500']);
  });
});
