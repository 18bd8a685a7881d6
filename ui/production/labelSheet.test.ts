import { describe, expect, it, vi } from 'vitest';

const framework = vi.hoisted(() => ({ available: false, invoke: vi.fn() }));
vi.mock('../framework', () => ({ isBackendAvailable: () => framework.available, invoke: framework.invoke }));

import type { Spool } from '../services/production/inventoryApi';
import { buildLabelSheet, fitText, headlineSize, labelSheetFileName, qrMatrix, saveLabelSheet, spoolLabel, type Label } from './labelSheet';
import type { MmRect } from '../services/production/documents';

const BASE = 'https://hub.example';
const label = (i: number, number: number | null = i + 1): Label => ({
  code: `ABCD${String(i).padStart(4, '0')}`,
  number,
  lines: ['Acme', 'Basic', 'PLA · Black', '1 kg · 3/1/25'],
});

describe('label sheet', () => {
  it('puts the 25th label at the top left of page two', () => {
    const doc = buildLabelSheet(
      Array.from({ length: 25 }, (_, i) => label(i)),
      BASE,
    );
    expect(doc.pages).toHaveLength(2);
    const headlines = doc.pages[1].texts.filter((t) => t.text.startsWith('№'));
    expect(headlines).toEqual([{ x: 31, baseline: 0.5 + 10.5, sizePt: 20, text: '№ 25' }]);
    const last = doc.pages[0].texts.filter((t) => t.text.startsWith('№')).pop();
    expect(last).toMatchObject({ x: 140 + 31, baseline: 0.5 + 7 * 37 + 10.5 });
  });

  it('lays out a label without a number: centred QR, code headline, lines from 14 mm', () => {
    const [page] = buildLabelSheet([label(0, null)], BASE).pages;
    const m = 27 / 41;
    expect(Math.min(...page.rects.map((r) => r.y))).toBeCloseTo(0.5 + 5 + 4 * m, 6);
    expect(page.texts.map((t) => [t.baseline - 0.5, t.sizePt, t.text])).toEqual([
      [9, 11, 'ABCD-0000'],
      [14, 7.5, 'Acme'],
      [18.5, 7.5, 'Basic'],
      [23, 7.5, 'PLA · Black'],
      [27.5, 7.5, '1 kg · 3/1/25'],
    ]);
  });

  it('sizes the number headline and centres the code under the QR', () => {
    expect(headlineSize('№ 42', 36)).toBe(20);
    expect(headlineSize('№ 9999999', 36)).toBe(18.8);
    const [page] = buildLabelSheet([label(0, 7)], BASE).pages;
    const under = page.texts.find((t) => t.baseline === 0.5 + 33.5)!;
    expect(under.text).toBe('ABCD-0000');
    expect(under.x).toBeCloseTo(3 + (27 - 9 * ((7 * 0.6 * 25.4) / 72)) / 2, 6);
  });

  it('cuts a 30-character brand to 21 characters and an ellipsis', () => {
    expect(fitText('B'.repeat(30), 36, 7.5)).toBe(`${'B'.repeat(21)}…`);
    expect(fitText(` ${'B'.repeat(22)} `, 36, 7.5)).toBe('B'.repeat(22));
    expect(fitText('abc', 0.5, 7.5)).toBe('');
  });

  it('draws exactly the modules of the encoder: rectangles re-rasterised equal the matrix', () => {
    const [page] = buildLabelSheet([label(3)], BASE).pages;
    const matrix = qrMatrix(`${BASE}/s/ABCD0003`);
    const m = 27 / 41;
    const left = 3 + 4 * m;
    const top = 0.5 + 3 + 4 * m;
    const drawn = matrix.map((row) => row.map(() => false));
    for (const r of page.rects as MmRect[]) {
      const row = Math.round((r.y - top) / m);
      const first = Math.round((r.x - left) / m);
      const run = Math.round((r.w - 0.02) / m);
      expect(r.h).toBeCloseTo(m + 0.02, 9);
      for (let c = first; c < first + run; c += 1) drawn[row][c] = true;
    }
    expect(drawn).toEqual(matrix);
    expect(matrix).toHaveLength(33);
  });

  it('refuses a link over 46 bytes, which a version 4-Q code cannot hold', () => {
    const at = (bytes: number) => `https://h/s/${'X'.repeat(bytes - 12)}`;
    expect(qrMatrix(at(46))).toHaveLength(33);
    expect(() => qrMatrix(at(47))).toThrow();
    expect(() => buildLabelSheet([label(0)], `https://${'h'.repeat(30)}`)).toThrow();
  });

  it('builds a label from a spool and names the file by the local date', () => {
    const spool = { code: 'AAAA0000', number: 0, manufacturer: 'Acme', name: 'Basic', material: 'PLA', color_name: '', net_weight_g: 1000 } as Spool;
    expect(spoolLabel(spool, { mass: () => '1 kg', receivedOn: null })).toEqual({ code: 'AAAA0000', number: null, lines: ['Acme', 'Basic', 'PLA', '1 kg'] });
    expect(labelSheetFileName(new Date(2025, 0, 5, 23, 59))).toBe('spool-labels-2025-01-05.pdf');
  });

  it('answers needs-app outside the application, cancelled for a null answer', async () => {
    const doc = buildLabelSheet([label(0)], BASE);
    expect(await saveLabelSheet(doc, 'x.pdf')).toBe('needs-app');
    expect(framework.invoke).not.toHaveBeenCalled();
    framework.available = true;
    framework.invoke.mockResolvedValueOnce(null).mockResolvedValueOnce('/home/u/x.pdf');
    expect(await saveLabelSheet(doc, 'x.pdf')).toBe('cancelled');
    expect(await saveLabelSheet(doc, 'x.pdf')).toBe('saved');
    expect(framework.invoke).toHaveBeenCalledWith('save_label_sheet', { doc, suggestedName: 'x.pdf' });
  });
});
