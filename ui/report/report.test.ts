// @vitest-environment jsdom
import i18next from 'i18next';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { en } from '../services/i18n/en';
import { mergeTexts } from '../services/i18n/merge';
import { ru } from '../services/i18n/ru';
import { breaksBefore, buildReportDoc, cleanLine, cleanNote, cutText, durationText, fitCount, suggestedReportName, wrapText, type FixedT } from './engine';
import { prepareReportImage } from './images';
import { reportTexts } from './texts';
import { reportDataOf, type ReportForm, type ReportImage, type ReportJob } from './model';
import { GLOBAL_KEY, jobKey, readReportSettings, writeReportSettings } from './settings';

const fixed: Record<'en' | 'ru', FixedT> = { en: (k) => k, ru: (k) => k };
beforeAll(async () => {
  const instance = i18next.createInstance();
  await instance.init({
    resources: {
      en: { translation: mergeTexts(en, [reportTexts.en]) },
      ru: { translation: mergeTexts(ru, [reportTexts.ru]) },
    },
    lng: 'en',
    interpolation: { escapeValue: false },
  });
  fixed.en = instance.getFixedT('en');
  fixed.ru = instance.getFixedT('ru');
});

const job = (over: Partial<ReportJob> = {}): ReportJob => ({
  jobId: '0042',
  filename: 'parts/cube.gcode',
  status: 'completed',
  startTime: 1_700_000_000,
  endTime: 1_700_005_460,
  printDuration: 5460,
  totalDuration: 5600,
  filamentUsed: 12_345,
  metadata: {
    estimatedTime: 5400,
    filamentTotal: 20_000,
    filamentWeight: 40,
    layerHeight: 0.2,
    firstLayerHeight: 0.25,
    objectHeight: 20,
    nozzleDiameter: 0.4,
    layerCount: 100,
    firstLayerExtrTemp: 215,
    firstLayerBedTemp: 60,
    chamberTemp: 0,
    slicer: 'Slicer',
    slicerVersion: '2.1',
    filamentType: 'PLA',
    filamentName: '  ',
  },
  ...over,
});
const form = (over: Partial<ReportForm> = {}): ReportForm => ({
  executor: 'ACME',
  lang: 'en',
  customer: '',
  orderNumber: '',
  partNumber: 'P-1',
  partName: 'Gear',
  quantity: '  12\t ',
  note: '',
  ...over,
});
const image = (w: number, h: number): ReportImage => ({ format: 'png', base64: 'AA==', widthPx: w, heightPx: h });
const build = (over: { job?: Partial<ReportJob>; form?: Partial<ReportForm>; images?: { model?: ReportImage; photo?: ReportImage } } = {}) => {
  const f = form(over.form);
  return buildReportDoc({
    data: reportDataOf(job(over.job), { name: 'Voron', serial: 'SN1' }),
    form: f,
    images: over.images ?? {},
    issuedAt: new Date(2026, 0, 2, 10, 0),
    t: fixed[f.lang],
  });
};
const texts = (doc: ReturnType<typeof build>) => doc.pages.flatMap((page) => page.texts.map((item) => item.text));

describe('fitting', () => {
  it('counts characters per width with the rounding guard', () => {
    expect([fitCount(128, 9), fitCount(52, 9), fitCount(32, 8), fitCount(180, 13), fitCount(0.1, 9)]).toEqual([67, 27, 18, 65, 1]);
    // 3 characters at 9 pt are exactly 5.715 mm: the floor must not drop one.
    expect(fitCount(3 * ((9 * 0.6 * 25.4) / 72), 9)).toBe(3);
  });

  it('wraps words, cuts long words and cuts lines with an ellipsis', () => {
    expect(wrapText('x'.repeat(120), 128, 9).map((line) => line.length)).toEqual([67, 53]);
    expect(wrapText('aa bb  cc\tdd', 5 * 1.905, 9)).toEqual(['aa bb', 'cc dd']);
    expect(cutText('abcdef', 4 * 1.905, 9)).toBe('abc…');
    expect(cutText('abcd', 4 * 1.905, 9)).toBe('abcd');
  });

  it('cleans one-line fields and notes', () => {
    expect(cleanLine('  12\t ', 120)).toBe('12');
    expect(cleanLine('a\u0000\u0001b  c', 120)).toBe('a b c');
    expect(cleanLine('ж'.repeat(130), 120)).toHaveLength(120);
    expect(cleanNote('\n line one  \r\nx\u0007y\n\n\n')).toBe('line one\nx y');
  });

  it.each([
    [5460, '1 h 31 min'],
    [59, '1 min'],
    [29, '0 min'],
    [3570, '1 h 0 min'],
  ])('duration of %s s', (seconds, text) => expect(durationText(seconds, fixed.en)).toBe(text));
});

describe('report data', () => {
  it.each([
    [{ status: 'cancelled', printDuration: 1800, metadata: { ...job().metadata!, estimatedTime: 3600 } }, 'Stopped at ≈ 50 % by time'],
    [{ status: 'cancelled', printDuration: 1800, metadata: { ...job().metadata!, estimatedTime: null } }, 'Stopped'],
    [{ status: 'klippy_shutdown', printDuration: 1800, metadata: { ...job().metadata!, estimatedTime: 600 } }, 'Interrupted at ≈ 100 % by time'],
    [{ status: 'error', metadata: null }, 'Interrupted'],
    [{ status: 'in_progress' }, 'In progress'],
    [{ status: 'completed' }, 'Completed'],
  ])('status of %j', (over, text) => expect(texts(build({ job: over })).join(' ')).toContain(text));

  it('leaves out absent values and computes the weight', () => {
    const data = reportDataOf(job(), { name: ' ', serial: null });
    expect(data.filamentName).toBeUndefined();
    expect(data.chamberC).toBeUndefined();
    expect(data.printer).toBeUndefined();
    expect(data.filamentUsedGrams).toBe(24.7);
    expect(texts(build())).toEqual(expect.arrayContaining(['12 pcs', 'Voron (SN1)', '12.35 m', '24.7 g', '215 °C', 'Slicer 2.1', 'parts/cube.gcode']));
    expect(texts(build({ form: { quantity: '' } }))).not.toContain('Quantity');
  });
});

describe('layout', () => {
  it('places the header on one line, or puts the issue date on a second line', () => {
    const one = build().pages[0]!;
    expect(one.texts[0]).toMatchObject({ x: 15, baseline: 19, sizePt: 10, text: 'ACME', gray: 0.45 });
    const title = one.texts[1]!;
    const issued = one.texts[2]!;
    expect(title).toMatchObject({ x: 15, baseline: 26, sizePt: 13, text: 'Print report No. 0042', gray: 0 });
    expect(issued.baseline).toBe(26);
    expect(issued.x + issued.text.length * ((8 * 0.6 * 25.4) / 72)).toBeCloseTo(195, 6);
    expect(one.rules[0]).toEqual({ x1: 15, y1: 29, x2: 195, y2: 29, widthMm: 0.4, gray: 0.2 });

    const two = build({ job: { jobId: '9'.repeat(40) }, form: { executor: '' } }).pages[0]!;
    expect(two.texts[0]!.baseline).toBe(19);
    expect(two.texts[1]).toMatchObject({ x: 15, baseline: 23.3 });
    expect(two.rules[0]!.y1).toBeCloseTo(26.3, 6);
  });

  it('lays out a two-column section and the figure boxes', () => {
    const page = build({ images: { model: image(100, 100), photo: image(400, 100) } }).pages[0]!;
    expect(page.images).toHaveLength(2);
    const [model, photo] = page.images;
    expect(model).toMatchObject({ x: 15 + 21, w: 44, h: 44, ref: 0 });
    expect(photo!.x).toBeCloseTo(109, 6);
    expect(photo!.w).toBeCloseTo(86, 6);
    expect(photo!.h).toBeCloseTo(21.5, 6);
    const start = page.texts.find((item) => item.text === 'Start')!;
    const status = page.texts.find((item) => item.text === 'Status')!;
    expect(start.x).toBe(109);
    expect(start.baseline).toBe(status.baseline);
    expect(page.texts.find((item) => item.text === 'Completed')!.x).toBe(49);
  });

  it('drops images over the limits and leaves out the figures without images', async () => {
    const png = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, 0]);
    const measure = vi.fn(async () => ({ width: 5000, height: 4000 }));
    expect(await prepareReportImage(png, measure)).toBeNull();
    expect(await prepareReportImage(new Uint8Array(9 * 1024 * 1024).fill(255), measure)).toBeNull();
    expect(await prepareReportImage(new Uint8Array([255, 216, 255]), async () => ({ width: 4000, height: 4000 }))).toMatchObject({ format: 'jpeg', widthPx: 4000, base64: '/9j/' });
    expect(await prepareReportImage(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]), measure)).toBeNull();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await prepareReportImage(png, () => Promise.reject(new Error('bad')))).toBeNull();
    expect(warn).toHaveBeenCalledWith('Print report: image skipped');
    expect(texts(build())).not.toContain('Slicer render');
  });

  it('paginates a long note with a footer on every page', () => {
    const doc = build({ form: { note: 'word '.repeat(400), partName: 'x'.repeat(120) } });
    expect(doc.pages.length).toBeGreaterThan(1);
    for (const page of doc.pages) for (const item of page.texts.filter((t) => t.sizePt !== 7)) expect(item.baseline).toBeLessThanOrEqual(276 + 3.2);
    const footers = doc.pages.map((page) => page.texts[page.texts.length - 1]!);
    expect(footers.map((f) => [f.x, f.baseline, f.sizePt])).toEqual(doc.pages.map(() => [15, 287, 7]));
    expect(footers[0]!.text).toBe(`Print report No. 0042 · Generated by Kelvora Hub · 02.01.2026 · page 1/${doc.pages.length}`);
  });

  it.each([
    [15, 400, false],
    [100, 176, false],
    [100, 177, true],
    [16, 400, true],
  ])('a piece at %s of height %s breaks the page: %s', (y, h, breaks) => expect(breaksBefore(y, h)).toBe(breaks));

  it('runs a note of blank lines past ten pages (the backend refuses it)', () => {
    const doc = build({ form: { note: 'a' + '\n'.repeat(1990) + 'b' } });
    expect(doc.pages.length).toBeGreaterThan(10);
  });

  it('writes the Russian document whatever the interface language', () => {
    const all = texts(build({ form: { lang: 'ru' } }));
    expect(all).toEqual(expect.arrayContaining(['Протокол печати № 0042', 'ДЕТАЛЬ', '12 шт.', '1 ч 31 мин']));
  });
});

describe('names and settings', () => {
  it.each([
    ['parts/Gear:v2.GCODE', '0042', 'Gear_v2_report_0042.pdf'],
    ['a/ .gcode', '7', 'print_report_7.pdf'],
    ['x<y>|"?*\u0001.gcode.gcode', '1', 'x_y______.gcode_report_1.pdf'],
    ['y'.repeat(100), '2', `${'y'.repeat(80)}_report_2.pdf`],
  ])('%s', (filename, id, name) => expect(suggestedReportName(filename, id)).toBe(name));

  it('reads anything stored and writes both values', () => {
    localStorage.clear();
    expect(readReportSettings(localStorage, '1', 'ru-RU').lang).toBe('ru');
    expect(readReportSettings(localStorage, '1', 'en').lang).toBe('en');
    localStorage.setItem(GLOBAL_KEY, JSON.stringify({ executor: 'e'.repeat(200), lang: 'de' }));
    localStorage.setItem(jobKey('1'), '{broken');
    expect(readReportSettings(localStorage, '1', 'en')).toEqual({
      executor: 'e'.repeat(120),
      lang: 'en',
      customer: '',
      orderNumber: '',
      partNumber: '',
      partName: '',
      quantity: '',
      note: '',
    });
    localStorage.setItem(jobKey('1'), JSON.stringify({ partName: 5, note: 'n'.repeat(2500), customer: 'C' }));
    expect(readReportSettings(localStorage, '1', 'en')).toMatchObject({ partName: '', customer: 'C', note: 'n'.repeat(2000) });
    localStorage.setItem(jobKey('2'), '[1]');
    expect(readReportSettings(localStorage, '2', 'en').customer).toBe('');
    writeReportSettings(localStorage, '3', form({ lang: 'ru' }));
    expect(JSON.parse(localStorage.getItem(GLOBAL_KEY)!)).toEqual({ executor: 'ACME', lang: 'ru' });
    expect(readReportSettings(localStorage, '3', 'en')).toEqual(form({ lang: 'ru' }));
  });
});
