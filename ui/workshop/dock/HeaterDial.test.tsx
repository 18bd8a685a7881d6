import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { initI18n } from '../../i18n';
import { dockHeaters } from '../dockModel';
import { HeaterDial } from './HeaterDial';

beforeAll(() => initI18n());
afterEach(cleanup);

function dial(target: number, busy: boolean) {
  const onSet = vi.fn();
  const onClose = vi.fn();
  const heater = dockHeaters({ isFault: false, nozzle: { now: 214.6, target } })[0]!;
  render(<HeaterDial heater={heater} label="Hotend" busy={busy} pending={null} onSet={onSet} onClose={onClose} />);
  const type = (value: string) => {
    fireEvent.click(screen.getByTestId('dial-number-extruder'));
    const input = screen.getByTestId('dial-input-extruder');
    fireEvent.change(input, { target: { value } });
    fireEvent.keyDown(input, { key: 'Enter' });
  };
  return { onSet, onClose, type };
}

describe('heater dial', () => {
  it.each([
    ['300 while printing at 215 is refused', 215, true, '300', null, true],
    ['230 while printing at 215 is set', 215, true, '230', 230, false],
    ['999 when idle sets the top', 0, false, '999', 500, false],
    ['letters are dropped', 0, false, '2x1y0', 210, false],
  ])('%s', (_, target, busy, typed, set, stillTyping) => {
    const { onSet, type } = dial(target, busy);
    type(typed);
    if (set === null) expect(onSet).not.toHaveBeenCalled();
    else expect(onSet).toHaveBeenCalledWith(set);
    expect(!!screen.queryByTestId('dial-input-extruder')).toBe(stillTyping);
  });

  it('shows the scale range amber for a value outside a windowed scale', () => {
    const { type } = dial(215, true);
    type('300');
    expect(screen.getByTestId('dial-under').textContent).toBe('185–245');
    fireEvent.change(screen.getByTestId('dial-input-extruder'), { target: { value: '220' } });
    expect(screen.getByTestId('dial-under').textContent).toBe('+5°');
  });

  it('leaves typing on the first Escape and closes on the second', () => {
    const { onClose, type } = dial(215, true);
    type('300');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByTestId('dial-input-extruder')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledWith(true);
  });
});
