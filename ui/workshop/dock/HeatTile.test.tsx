import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { i18n, initI18n } from '../../services/i18n';
import type { PrinterFacts } from '../dockModel';
import { HeatTile } from './HeatTile';
import { dockTexts } from './texts';

beforeAll(async () => {
  initI18n([dockTexts]);
  await i18n.changeLanguage('en');
});
// jsdom has no scrolling; the test lends elements a recorder and takes it back.
const scrollIntoView = Element.prototype.scrollIntoView;
afterEach(() => {
  Element.prototype.scrollIntoView = scrollIntoView;
});

// Each poll hands the tile new objects, as the dock's readers do.
const facts = (nozzle: number, target: number): PrinterFacts => ({ isFault: false, nozzle: { now: nozzle, target, power: 0.5 }, bed: { now: 60, target: 60, power: 0.2 } });
const tile = (f: PrinterFacts) => <HeatTile facts={f} resting={false} presets={[]} send={vi.fn()} />;

describe('the dock heat tile', () => {
  it('brings the dial into view when it opens, not on every reading after', () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    const { rerender } = render(tile(facts(200, 210)));
    expect(scroll).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId('heater-extruder'));
    expect(scroll).toHaveBeenCalledTimes(1);
    for (const now of [201, 202, 203]) rerender(tile(facts(now, 210)));
    expect(scroll).toHaveBeenCalledTimes(1);
  });

  it('flashes a card once when its target rises, not when readings repeat it', () => {
    const { rerender } = render(tile(facts(25, 0)));
    const card = () => screen.getByTestId('heater-extruder').className;
    rerender(tile(facts(26, 0)));
    expect(card()).not.toContain('workshop-heat-flash');
    rerender(tile(facts(27, 210)));
    expect(card()).toContain('workshop-heat-flash');
    expect(screen.getByTestId('heater-heater_bed').className).not.toContain('workshop-heat-flash');
  });
});
