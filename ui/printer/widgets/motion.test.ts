import { describe, expect, it } from 'vitest';
import { jogHint, limitMaxima, positionValue, sanitisePosition, sliderText, zOffsetText } from './motion';

describe('motion rules', () => {
  it.each([
    ['-12,3456', '-12.345', -12.345],
    ['123456', '1234', 1234],
    ['a1b2.5', '12.5', 12.5],
    ['-', '-', null],
    ['', '', null],
  ])('position %s', (typed, kept, value) => {
    expect(sanitisePosition(typed)).toBe(kept);
    expect(positionValue(typed)).toBe(value);
  });

  it('labels jogs and offsets', () => {
    expect(jogHint('y', -10, 'mm')).toBe('Y -10 mm');
    expect(jogHint('z', 1, 'mm')).toBe('Z +1 mm');
    expect(zOffsetText(-0.05, 'en')).toBe('−0.050');
    expect(zOffsetText(0.1, 'en')).toBe('+0.100');
    expect(zOffsetText(-0.05, 'ru')).toBe('−0,050');
    expect(sliderText(5.25, 0.5, 'en')).toBe('5.3');
    expect(sliderText(5.25, 0.5, 'ru')).toBe('5,3');
    expect(sliderText(2999.6, 100, 'ru')).toBe('3000');
  });

  it('takes slider maxima from the printer section', () => {
    const current = { velocity: 300, accel: 3000, squareCornerVelocity: 5, accelToDecel: 1500 };
    expect(limitMaxima(null, current)).toEqual({ velocity: 500, accel: 10000, squareCornerVelocity: 20, accelToDecel: 10000 });
    expect(limitMaxima({ printer: { max_velocity: '400', max_accel: 5000 } }, current)).toEqual({ velocity: 400, accel: 5000, squareCornerVelocity: 20, accelToDecel: 5000 });
    expect(limitMaxima({ printer: {} }, current)).toEqual({ velocity: 300, accel: 3000, squareCornerVelocity: 20, accelToDecel: 3000 });
  });
});
