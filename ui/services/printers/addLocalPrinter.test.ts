// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const log = vi.hoisted(() => ({ warn: vi.fn(), info: vi.fn(), debug: vi.fn() }));
vi.mock('../../framework/logger', () => ({ logger: log }));
const saved = vi.hoisted(() => ({ ok: true, refusal: null as string | null, calls: [] as unknown[] }));
vi.mock('./credentials/store', () => ({
  savePrinterCredentials: async (key: string, record: unknown) => {
    saved.calls.push([key, record]);
    return saved.ok ? { saved: true } : { saved: false, refusal: saved.refusal };
  },
}));

import { addFailureKey, addLocalPrinterRecord } from './addLocalPrinter';
import { companionChanged, probeCompanion } from './companion';
import { LOCAL_PRINTERS_KEY, readLocalPrinters, removeLocalPrinter, UNREADABLE_KEY, upsertLocalPrinter } from './localPrinters';
import type { LocalPrinter } from './printerRecord';

type Reply = { status: number; body?: unknown } | 'throw';
/** A fake network: `routes` maps "METHOD url-without-host-prefix" patterns to replies. */
function network(routes: Record<string, Reply>): string[] {
  const seen: string[] = [];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    const headers = (init.headers ?? {}) as Record<string, string>;
    const line = `${init.method ?? 'GET'} ${url}`;
    seen.push(headers.Authorization ? `${line} ${headers.Authorization}` : line);
    const reply = routes[line] ?? 'throw';
    if (reply === 'throw') throw new TypeError('refused');
    const text = typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body ?? {});
    return new Response(text, { status: reply.status });
  });
  return seen;
}

const stored = (host: string, id = `local:${host}`): LocalPrinter => ({ source: 'local', id, name: host, host, port: null, addedAt: '2026-01-01T00:00:00Z' });
const ready = { status: 200, body: { result: { klippy_state: 'ready' } } };

beforeEach(() => {
  saved.ok = true;
  saved.refusal = null;
  saved.calls = [];
});
afterEach(() => {
  localStorage.clear();
  vi.unstubAllGlobals();
  log.warn.mockReset();
  log.info.mockReset();
});

describe('addLocalPrinterRecord', () => {
  it('refuses a stored address (after trimming) without any request', async () => {
    upsertLocalPrinter(stored('10.1.0.5'));
    const seen = network({});
    expect(await addLocalPrinterRecord({ host: ' 10.1.0.5 ' })).toEqual({ ok: false, reason: 'duplicate' });
    expect(seen).toEqual([]);
  });

  it('stores the printer with the port that answered, its card and the host as name', async () => {
    network({
      'GET http://10.1.0.6:80/server/info': ready,
      'GET http://10.1.0.6:7200/quorvane/hello': { status: 200, body: { service: 'quorvane', version: '1.4', features: ['pair', 3, 'preview'] } },
    });
    const result = await addLocalPrinterRecord({ host: '10.1.0.6', name: '  ', catalogModelKey: 'k1' });
    expect(result).toMatchObject({ ok: true, printer: { name: '10.1.0.6', port: 80, catalogModelKey: 'k1', daemon: { version: '1.4', features: ['pair', 'preview'] } } });
    expect(readLocalPrinters()).toEqual([result.ok && result.printer]);
    expect(result.ok && result.printer.id).toMatch(/^local:[0-9a-f-]{36}$/);
  });

  it.each([
    [{ 'GET http://10.1.0.7:7125/server/info': { status: 401 }, 'GET http://10.1.0.7:80/server/info': { status: 403 } }, 'auth_required'],
    [{}, 'unreachable'],
  ] as [Record<string, Reply>, string][])('answers %j as %s and stores nothing', async (routes, reason) => {
    network(routes);
    expect(await addLocalPrinterRecord({ host: '10.1.0.7' })).toEqual({ ok: false, reason });
    expect(readLocalPrinters()).toEqual([]);
  });

  it.each([
    [null, { ok: false, reason: 'credentials_not_saved' }, 'addPrinter.local.credentials_not_saved'],
    ['unreadable', { ok: false, reason: 'credentials_not_saved', refusal: 'unreadable' }, 'secretFiles.refused.unreadable'],
    ['keyringMissing', { ok: false, reason: 'credentials_not_saved', refusal: 'keyringMissing' }, 'secretFiles.refused.keyringMissing'],
  ])('stores nothing when the credentials cannot be saved (refusal %s) and says why', async (refusal, failure, key) => {
    network({ 'GET http://10.1.0.8:7125/server/info': ready });
    saved.ok = false;
    saved.refusal = refusal;
    const result = await addLocalPrinterRecord({ host: '10.1.0.8', credentials: { kind: 'apiKey', apiKey: 'k' } });
    expect(result).toEqual(failure);
    expect(!result.ok && addFailureKey(result)).toBe(key);
    expect(readLocalPrinters()).toEqual([]);
  });

  it('logs in first with account credentials and resolves with that token', async () => {
    const seen = network({
      'GET http://10.1.0.9:7125/access/info': { status: 200, body: { result: { login_required: true, default_source: 'moonraker' } } },
      'POST http://10.1.0.9:7125/access/login': { status: 200, body: { result: { token: 'jwt-1', refresh_token: 'r' } } },
      'GET http://10.1.0.9:7125/server/info': ready,
    });
    const credentials = { kind: 'account' as const, username: 'ann', password: 'pw' };
    const result = await addLocalPrinterRecord({ host: '10.1.0.9', credentials });
    expect(result.ok).toBe(true);
    expect(seen).toContain('GET http://10.1.0.9:7125/server/info Bearer jwt-1');
    expect(saved.calls).toEqual([[result.ok && result.printer.id, credentials]]);
  });

  it('answers a refused account login as auth_required', async () => {
    network({
      'GET http://10.2.0.1:7125/access/info': { status: 200, body: { result: { login_required: true } } },
      'POST http://10.2.0.1:7125/access/login': { status: 401 },
    });
    expect(await addLocalPrinterRecord({ host: '10.2.0.1', credentials: { kind: 'account', username: 'a', password: 'b' } })).toEqual({ ok: false, reason: 'auth_required' });
  });
});

describe('the stored list', () => {
  it('keeps unreadable text aside before the first write replaces it', () => {
    localStorage.setItem(LOCAL_PRINTERS_KEY, '[{"source":"local","id":"local:1",');
    expect(readLocalPrinters()).toEqual([]);
    upsertLocalPrinter(stored('10.3.0.1'));
    expect(localStorage.getItem(UNREADABLE_KEY)).toBe('[{"source":"local","id":"local:1",');
    expect(log.warn).toHaveBeenCalledWith(`[local-printers] нечитаемый список сохранён под ${UNREADABLE_KEY}`);
    upsertLocalPrinter(stored('10.3.0.2'));
    expect(localStorage.getItem(UNREADABLE_KEY)).toBe('[{"source":"local","id":"local:1",');
    expect(readLocalPrinters().map((r) => r.host)).toEqual(['10.3.0.1', '10.3.0.2']);
  });

  it('replaces by id, appends otherwise, and removes', () => {
    upsertLocalPrinter(stored('10.3.1.1', 'local:a'));
    upsertLocalPrinter(stored('10.3.1.2', 'local:b'));
    upsertLocalPrinter({ ...stored('10.3.1.1', 'local:a'), name: 'Voron' });
    expect(readLocalPrinters().map((r) => r.name)).toEqual(['Voron', '10.3.1.2']);
    expect(removeLocalPrinter('local:a').map((r) => r.id)).toEqual(['local:b']);
  });

  it('goes on in memory when storage refuses the write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(upsertLocalPrinter(stored('10.3.2.1'))).toHaveLength(1);
    expect(log.warn).toHaveBeenCalledWith('[local-printers] не удалось сохранить в хранилище');
    vi.restoreAllMocks();
  });
});

describe('probeCompanion', () => {
  it.each([
    [{ status: 200, body: { service: 'other', version: '1' } }, true],
    [{ status: 200, body: 'not json' }, true],
    [{ status: 200, body: { service: 'quorvane', version: '' } }, true],
    [{ status: 404 }, false],
    ['throw', false],
  ] as [Reply, boolean][])('gives null for %j (logged: %s)', async (reply, logged) => {
    network({ 'GET http://10.4.0.1:7200/quorvane/hello': reply });
    expect(await probeCompanion('10.4.0.1')).toBeNull();
    expect(log.info.mock.calls.length > 0).toBe(logged);
  });

  const card = { version: '1', features: ['a', 'b'], checkedAt: 'x' };
  it.each([
    [undefined, card, true],
    [undefined, null, true],
    [null, null, false],
    [null, card, true],
    [card, { ...card, checkedAt: 'y' }, false],
    [card, { ...card, features: ['a'] }, true],
    [card, { ...card, version: '2' }, true],
  ])('stored %j vs fresh %j changed: %s', (before, fresh, changed) => expect(companionChanged(before, fresh)).toBe(changed));
});
