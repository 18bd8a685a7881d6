import { describe, expect, it } from 'vitest';
import { gridHeight, isHoliday, monthCells, relativeDayLabel, weekdayLabels } from './calendar';
import { copyText, fieldText, hsvToHex, hexToHsv, parseHex } from './colour';
import { canCreate, filterOptions } from './options';
import { normaliseRange, rubberBand, snap, valueForKey, RUBBER_LIMIT_PX } from './sliderMath';

describe('slider values', () => {
  it('walks a step grid that the top may not lie on', () => {
    const range = normaliseRange(0, 10, 3);
    expect([0, 1.4, 4.6, 7, 10].map((v) => snap(v, range))).toEqual([0, 0, 6, 6, 9]);
    expect(valueForKey('End', false, 0, range)).toBe(9);
    expect(valueForKey('Home', false, 9, range)).toBe(0);
    expect(valueForKey('ArrowRight', true, 0, range)).toBe(9);
    expect(valueForKey('Tab', false, 0, range)).toBeNull();
  });

  it('keeps step decimals clean', () => {
    const range = normaliseRange(0.5, 10, 0.25);
    expect(snap(1.7600000001, range)).toBe(1.75);
    expect(snap(0.1 + 0.2 + 0.5, range)).toBe(0.75);
  });

  it('repairs a range without width and a step without size', () => {
    expect(normaliseRange(5, 5, 0)).toMatchObject({ min: 5, max: 6, step: 1, count: 1 });
  });

  it('stretches less than the limit past an end', () => {
    const range = normaliseRange(0, 100, 1);
    const limit = (RUBBER_LIMIT_PX / 300) * 100;
    const far = rubberBand(100 + (200 / 300) * 100, range, limit);
    expect(far).toBeGreaterThan(100);
    expect(far - 100).toBeLessThan(limit);
  });
});

describe('calendar', () => {
  it('lays February 2027 in 35 cells from the 1st', () => {
    const cells = monthCells(2027, 1);
    expect(cells).toHaveLength(35);
    expect(cells[0].getDate()).toBe(1);
    expect(monthCells(2026, 2)).toHaveLength(42);
    expect(gridHeight(35)).toBe(216);
  });

  it('knows holidays of the listed years only', () => {
    expect(isHoliday(new Date(2026, 2, 8))).toBe(true);
    expect(isHoliday(new Date(2028, 2, 8))).toBe(false);
  });

  it('names days relative to today in Russian', () => {
    const today = new Date(2026, 4, 28);
    expect(relativeDayLabel(new Date(2026, 4, 31), today, 'ru-RU')).toBe('Конец недели, конец месяца');
    expect(relativeDayLabel(new Date(2026, 4, 30), today, 'ru-RU')).toBe('Послезавтра');
    expect(relativeDayLabel(new Date(2026, 4, 27), today, 'ru-RU')).toBe('Вчера');
    expect(relativeDayLabel(new Date(2026, 5, 5), today, 'ru-RU')).toBeNull();
    expect(relativeDayLabel(new Date(2026, 4, 29), today, 'en-US')).toBe('Tomorrow');
    expect(weekdayLabels('ru-RU')[0]).toBe('Пн');
    expect(weekdayLabels('en-US')[0]).toBe('Mon');
  });
});

describe('colours', () => {
  it('accepts short and long hex with or without hash', () => {
    expect(parseHex('abc')).toBe('#AABBCC');
    expect(parseHex('#abc')).toBe('#AABBCC');
    expect(parseHex('#12ab9F')).toBe('#12AB9F');
    expect(parseHex('#12ab9')).toBeNull();
  });

  it('writes read-outs per format', () => {
    expect(copyText('#FF0000', 'hsl')).toBe('hsl(0, 100%, 50%)');
    expect(copyText('#FF0000', 'rgb')).toBe('rgb(255, 0, 0)');
    expect(fieldText('#FF0000', 'hsl')).toBe('0°, 100%, 50%');
    expect(fieldText('#5B5DFF', 'rgb')).toBe('91, 93, 255');
  });

  it('round-trips through HSV', () => {
    for (const hex of ['#5B5DFF', '#8EDFF8', '#000000', '#FFFFFF', '#12CBC4']) expect(hsvToHex(hexToHsv(hex))).toBe(hex);
  });
});

describe('combobox options', () => {
  const options = [
    { value: 'steel', label: 'Steel' },
    { value: 'pla', label: 'PLA', description: 'polylactic' },
  ];
  it('filters by label, value or description and offers creation only for new names', () => {
    expect(filterOptions(options, 'lact').map((o) => o.value)).toEqual(['pla']);
    expect(filterOptions(options, '')).toHaveLength(2);
    expect(canCreate(options, 'pla', true)).toBe(false);
    expect(canCreate(options, 'PETG', true)).toBe(true);
    expect(canCreate(options, 'PETG', false)).toBe(false);
  });
});
