import { describe, expect, it } from 'vitest';
import { percentOf, progressTracker, isUpdaterSupported } from '../services/hub/updates';
import { buildDigest, compareVersions, decideWhatsNew, formatEntryDate, summaryLine, WHATS_NEW_ENTRIES, type WhatsNewEntry } from './whatsNew';

describe('compareVersions', () => {
  it.each([
    ['1.10', '1.9', 1],
    ['1.9', '1.10', -1],
    ['1.0', '1.0.0', 0],
    ['1.0', '1.0.0-beta', 0],
    ['1.0.0+build.7', '1.0.0', 0],
    ['1.0.x', '1.0.0', 0],
    ['01.2', '1.2', 0],
    ['1.0.246', '1.0.245', 1],
  ])('%s against %s', (a, b, sign) => expect(Math.sign(compareVersions(a, b))).toBe(sign));
});

describe('digests and the decision', () => {
  it('gathers both versions since 1.0.240 under the newest headline and date', () => {
    const digest = buildDigest(WHATS_NEW_ENTRIES, '1.0.240', '1.0.245')!;
    expect(digest).toMatchObject({ fromVersion: '1.0.240', toVersion: '1.0.245', date: '2026-12-01', versions: ['1.0.245', '1.0.242'] });
    expect(digest.headline).toBe('Reach your printers from anywhere');
    expect(digest.counts).toEqual({ new: 4, fixed: 4, other: 4 });
    expect([digest.items.new.length, digest.items.fixed.length, digest.items.other.length]).toEqual([4, 4, 4]);
    expect(digest.items.new[0].title).toBe('Remote access in one step');
    expect(summaryLine(digest)).toBe('4 fixes and 8 more changes since 1.0.240');
  });

  it('keeps the fifth item of a kind behind "more"', () => {
    const entries: WhatsNewEntry[] = [{ version: '2.0', date: '2027-01-02', items: Array.from({ length: 5 }, (_, i) => ({ kind: 'fixed' as const, title: `f${i}` })) }];
    const digest = buildDigest(entries, null, '2.0')!;
    expect(digest.items.fixed.map((i) => i.title)).toEqual(['f0', 'f1', 'f2', 'f3']);
    expect(digest.more.fixed.map((i) => i.title)).toEqual(['f4']);
    expect(digest.headline).toBeNull();
    expect(buildDigest([{ version: '2.0', date: 'x', items: [] }], null, '2.0')).toBeNull();
  });

  it.each([
    ['seen the running version', '1.0.245', '1.0.245', false, { show: 'none', markSeen: null }],
    ['seen a newer one', '1.0.245', '1.0.300', true, { show: 'none', markSeen: null }],
    ['first start, signed in by hand', '1.0.245', null, false, { show: 'none', markSeen: '1.0.245' }],
    ['first start after an earlier run', '1.0.245', null, true, { show: 'dialog', markSeen: '1.0.245' }],
    ['no notes for this version', '1.0.246', '1.0.245', true, { show: 'none', markSeen: '1.0.246' }],
    ['upgraded from 1.0.240', '1.0.245', '1.0.240', false, { show: 'dialog', markSeen: '1.0.245' }],
  ])('%s', (_, current, lastSeen, prior, expected) => {
    expect(decideWhatsNew(WHATS_NEW_ENTRIES, current, lastSeen, prior)).toMatchObject(expected);
  });

  it('shows fixes only as a toast with its summary line', () => {
    const fixes = (n: number, kind: 'fixed' | 'other') => Array.from({ length: n }, (_, i) => ({ kind, title: `${kind}${i}` }));
    const entries: WhatsNewEntry[] = [{ version: '1.2.3', date: '2026-05-01', items: [...fixes(4, 'fixed'), ...fixes(3, 'other')] }];
    const decision = decideWhatsNew(entries, '1.2.3', '1.2.2', false);
    expect(decision.show).toBe('toast');
    expect(summaryLine(decision.digest!)).toBe('4 fixes and 3 more changes in 1.2.3');
    const one = buildDigest([{ version: '1.2.3', date: '', items: fixes(1, 'other') }], null, '1.2.3')!;
    expect(summaryLine(one)).toBe('1 small change in 1.2.3');
  });

  it.each([
    ['2026-12-01', 'Dec 1'],
    ['2025-12-01', 'Dec 1, 2025'],
    ['2026-00-01', '2026-00-01'],
    ['2026-12', '2026-12'],
    ['soon', 'soon'],
  ])('writes %s as %s', (text, shown) => expect(formatEntryDate(text, new Date(2026, 5, 1))).toBe(shown));
});

describe('update progress', () => {
  it('counts chunks against the announced length and finishes at the total', () => {
    const seen: unknown[] = [];
    const track = progressTracker((p) => seen.push(p));
    track({ event: 'Started', data: { contentLength: 200 } });
    track({ event: 'Progress', data: { chunkLength: 50 } });
    track({ event: 'Finished' });
    expect(seen).toEqual([
      { downloaded: 0, total: 200 },
      { downloaded: 50, total: 200 },
      { downloaded: 200, total: 200 },
    ]);
  });

  it.each([
    [{ downloaded: 50, total: 200 }, 25],
    [{ downloaded: 333, total: 1000 }, 33],
    [{ downloaded: 250, total: 200 }, 100],
    [{ downloaded: 10, total: null }, null],
    [{ downloaded: 10, total: 0 }, null],
  ])('%j is %s percent', (progress, percent) => expect(percentOf(progress)).toBe(percent));

  it('leaves macOS to its store', () => {
    expect(isUpdaterSupported('Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)')).toBe(false);
    expect(isUpdaterSupported('Mozilla/5.0 (X11; Linux x86_64)')).toBe(true);
  });
});
