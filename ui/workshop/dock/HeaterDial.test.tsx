import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { initI18n } from '../../services/i18n';
import { dockTexts } from './texts';
import { dialAngle, dialScale, dockHeaters } from '../dockModel';
import { HeaterDial } from './HeaterDial';

let reducedMotion = false;
vi.mock('../../kit/motion', async (original) => ({ ...(await original<typeof import('../../kit/motion')>()), useKitReducedMotion: () => reducedMotion }));

beforeAll(() => initI18n([dockTexts]));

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

  it.each([
    ['springs there, the drop stretched along the arc on the way', false],
    ['under reduced motion jumps there, the drop a plain circle', true],
  ])('a new target: the knob %s', async (_, still) => {
    reducedMotion = still;
    try {
      const heater = dockHeaters({ isFault: false, nozzle: { now: 24, target: 0 } })[0]!;
      const props = { heater, label: 'Hotend', busy: false, onSet: vi.fn(), onClose: vi.fn() };
      const { rerender } = render(<HeaterDial {...props} pending={null} />);
      rerender(<HeaterDial {...props} pending={400} />);
      const angle = (dialAngle(400, dialScale(500, 0, false)) * Math.PI) / 180;
      const end = { x: 160 + 140 * Math.sin(angle), y: 156 - 140 * Math.cos(angle) };
      const knob = screen.getByTestId('dial-knob');
      const drop = screen.getByTestId('dial-drop');
      const at = (el: Element, name: string) => Number(el.getAttribute(name));
      let stretched = false;
      await waitFor(
        () => {
          if (at(drop, 'rx') > at(drop, 'ry') * 1.05) stretched = true;
          if (still) expect(at(drop, 'rx')).toBe(at(drop, 'ry'));
          expect(at(knob, 'cx')).toBeCloseTo(end.x, 0);
          expect(at(knob, 'cy')).toBeCloseTo(end.y, 0);
        },
        { interval: 10 },
      );
      expect(stretched).toBe(!still);
    } finally {
      reducedMotion = false;
    }
  });
});
