import { describe, expect, it } from 'vitest';
import { nozzleLabel, parseDiameter, readToolheads, writeNozzle } from './toolheads';

const t = ((key: string, values?: Record<string, string>) => `${key}${values ? JSON.stringify(values) : ''}`) as never;
const answer = (status: number, body: unknown) => async () => new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
const tool = { key: 't0', diameter_mm: 0.4, material: 'brass' };

describe('nozzles', () => {
  it.each([
    ['0,4', 0.4],
    [' 1 ', 1],
    ['0.05', null],
    ['2.5', null],
    ['.4', null],
    ['0.4.1', null],
  ])('diameter %s', (typed, value) => expect(parseDiameter(typed)).toBe(value));

  it('labels a nozzle by language and material', () => {
    expect(nozzleLabel({ key: 't0', diameter_mm: 0.4, material: 'ruby' }, t, 'ru')).toBe('pp.nozzleLabel{"diameter":"0,4","material":"pp.nozzleMaterial.ruby"}');
    expect(nozzleLabel({ key: 't1', diameter_mm: 0.25, material: 'plastic' }, t, 'en')).toBe('pp.nozzleDiameterOnly{"diameter":"0.25"}');
    expect(nozzleLabel({ key: 't1', diameter_mm: null, material: '' }, t, 'en')).toBeNull();
  });

  it('reads the list or says why not', async () => {
    expect(await readToolheads(answer(200, { tools: [{ key: 't0', diameter_mm: 0.4, material: 'brass' }, { diameter_mm: 1 }] }))).toEqual({ kind: 'list', tools: [tool] });
    expect(await readToolheads(answer(403, ''))).toEqual({ kind: 'forbidden' });
    expect(await readToolheads(answer(500, ''))).toEqual({ kind: 'unavailable', error: 'HTTP 500' });
    expect(await readToolheads(answer(200, 'x'.repeat(400)))).toEqual({ kind: 'unavailable', error: 'x'.repeat(300) });
    expect(await readToolheads(async () => Promise.reject(new Error('offline')))).toEqual({ kind: 'unavailable', error: 'offline' });
  });

  it.each([
    [409, { error: 'printing' }, { ok: false, reason: 'busy', detail: 'printing' }],
    [405, '', { ok: false, reason: 'unsupported', detail: 'HTTP 405' }],
    [403, {}, { ok: false, reason: 'forbidden', detail: 'HTTP 403' }],
    [500, { error: 'disk full' }, { ok: false, reason: 'failed', detail: 'disk full' }],
    [200, { tools: [{ key: 't0', diameter_mm: 0.6, material: 'brass' }] }, { ok: false, reason: 'unknown' }],
    [200, { tools: [{ key: 't0', diameter_mm: 0.405, material: 'brass' }] }, { ok: true, tools: [{ key: 't0', diameter_mm: 0.405, material: 'brass' }] }],
  ])('a %d answer', async (status, body, outcome) => expect(await writeNozzle(answer(status, body), tool, 0.4)).toEqual(outcome));

  it('refuses bad input without a request and sends the material unchanged', async () => {
    expect(await writeNozzle(answer(200, {}), { ...tool, key: 'x' }, 0.4)).toEqual({ ok: false, reason: 'failed', detail: 'Invalid nozzle diameter or tool' });
    let sent: RequestInit | undefined;
    await writeNozzle(async (_path, init) => ((sent = init), new Response('{}')), tool, 0.6);
    expect(JSON.parse(String(sent?.body))).toEqual({ diameter_mm: 0.6, material: 'brass' });
    expect(sent?.method).toBe('PUT');
  });
});
