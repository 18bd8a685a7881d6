import { expect, it } from 'vitest';
import { klipperBannerOf } from './klipperBanner';

it.each([
  ['ready', null],
  ['shutdown', 'pp.klipperStopped'],
  ['error', 'pp.klipperError'],
  ['startup', 'pp.klipperStarting'],
  ['disconnected', 'pp.klipperDisconnected'],
] as const)('banner for %s', (state, title) => expect(klipperBannerOf(state)?.titleKey ?? null).toBe(title));
