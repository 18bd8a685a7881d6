import { expect, it } from 'vitest';
import { klipperBannerOf, temperatureText } from './klipperBanner';

it.each([
  ['ready', null],
  ['shutdown', 'pp.klipperStopped'],
  ['error', 'pp.klipperError'],
  ['startup', 'pp.klipperStarting'],
  ['disconnected', 'pp.klipperDisconnected'],
] as const)('banner for %s', (state, title) => expect(klipperBannerOf(state)?.titleKey ?? null).toBe(title));

it.each([
  [null, '—'],
  [{ temperature: 21.34, target: 0 }, '21.3 °C'],
  [{ temperature: 59.96, target: 60 }, '60.0 / 60 °C'],
])('temperature %j', (reading, text) => expect(temperatureText(reading)).toBe(text));
