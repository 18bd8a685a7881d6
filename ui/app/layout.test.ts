import { describe, expect, it } from 'vitest';
import { isMacAgent } from '../kit/platform';
import { titleShownAt } from './TitleStrip';

describe('layout rules', () => {
  it.each([
    ['/', true],
    ['/vpn', true],
    ['/printer/abc', false],
    ['/printer/12/files', false],
    ['/printer/', true],
  ])('the title on %s shows: %s', (path, shown) => expect(titleShownAt(path)).toBe(shown));

  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', true],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', false],
  ])('%s is macOS: %s', (agent, mac) => expect(isMacAgent(agent)).toBe(mac));
});
