// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

const log = vi.hoisted(() => ({ warn: vi.fn(), info: vi.fn(), debug: vi.fn() }));
vi.mock('../../framework/logger', () => ({ logger: log }));

import type { LocalPrinter } from './printerRecord';
import { BAMBU_STAT_IDS_KEY, bambuStatClientId, buildStatsPrinters, INSTALL_ID_KEY, STATS_HASH_KEY, syncStatsSnapshot } from './statsSnapshot';

afterEach(() => {
  localStorage.clear();
  log.warn.mockReset();
});

const uuid = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const local = (n: number, addedAt: string, extra: Partial<LocalPrinter> = {}): LocalPrinter => ({
  source: 'local',
  id: `local:${uuid(n)}`,
  name: `p${n}`,
  host: `10.0.0.${n % 250}`,
  port: null,
  addedAt,
  ...extra,
});
const build = (printers: LocalPrinter[], auto: (p: LocalPrinter) => string | null = () => null) => buildStatsPrinters(printers, [], new Set(), auto, () => '');

describe('buildStatsPrinters', () => {
  it('keeps the 200 added first, undated last, and drops ids that are not UUIDs', () => {
    const printers = Array.from({ length: 250 }, (_, i) => local(i + 1, new Date(Date.UTC(2026, 0, 1) + (250 - i) * 60_000).toISOString()));
    printers.push(local(900, 'yesterday'), { ...local(901, '2020-01-01'), id: 'local:not-a-uuid' });
    const built = build(printers);
    expect(built).toHaveLength(200);
    expect(built[0]!.client_id).toBe(uuid(250));
    expect(built.some((p) => p.client_id === uuid(1) || p.client_id === uuid(900))).toBe(false);
    const few = build([local(900, 'bad'), local(3, '2026-02-01T10:00:00+02:00')]);
    expect(few.map((p) => p.client_id)).toEqual([uuid(3), uuid(900)]);
  });

  it('fills model and connection from the owner, then detection', () => {
    const [owner, auto, none] = build([local(1, '2026-01-01', { catalogModelKey: 'k1', hubDeviceId: 5 }), local(2, '2026-01-02'), local(3, '2026-01-03')], (p) =>
      p.id.endsWith('2') ? 'x1c' : null,
    );
    expect(owner).toMatchObject({ kind: 'klipper', connection: 'tunnel', model_key: 'k1', model_source: 'owner', hub_device_id: 5, added_at: '2026-01-01' });
    expect(auto).toMatchObject({ connection: 'lan', model_key: 'x1c', model_source: 'auto', hub_device_id: null });
    expect(none).toMatchObject({ model_key: null, model_source: null });
  });

  it('renews a Bambu client id that equals the serial and keeps a good one', () => {
    localStorage.setItem(BAMBU_STAT_IDS_KEY, JSON.stringify({ a: uuid(7), b: uuid(8) }));
    expect(bambuStatClientId({ id: 'a', serial: 'SN' })).toBe(uuid(7));
    const renewed = bambuStatClientId({ id: 'b', serial: uuid(8) });
    expect(renewed).not.toBe(uuid(8));
    expect(JSON.parse(localStorage.getItem(BAMBU_STAT_IDS_KEY)!).b).toBe(renewed);
  });
});

describe('syncStatsSnapshot', () => {
  const printers = build([local(2, '2026-01-02T00:00:00Z'), local(1, '2026-01-03T00:00:00Z', { catalogModelKey: 'k1' })]);

  it('sends the fixed body once, skips an unchanged list and retries after a 500', async () => {
    localStorage.setItem(INSTALL_ID_KEY, uuid(99));
    const bodies: string[] = [];
    const statuses = [500, 204];
    const send = async (body: string) => {
      bodies.push(body);
      return statuses.shift() ?? 204;
    };
    expect(await syncStatsSnapshot('acc', 'v'.repeat(130), printers, send)).toBe('failed');
    expect(localStorage.getItem(STATS_HASH_KEY)).toBeNull();
    expect(log.warn).toHaveBeenCalledWith('[printer-stats] Сервер не принял снимок (HTTP 500)');
    expect(await syncStatsSnapshot('acc', 'v'.repeat(130), printers, send)).toBe('sent');
    expect(await syncStatsSnapshot('acc', 'v'.repeat(130), printers, send)).toBe('skipped');
    expect(bodies).toHaveLength(2);
    expect(bodies[1]).toBe(
      `{"install_id":"${uuid(99)}","app":"hub","app_version":"${'v'.repeat(128)}","printers":[` +
        `{"client_id":"${uuid(1)}","kind":"klipper","connection":"lan","model_key":"k1","model_name":null,"model_source":"owner","hub_device_id":null,"added_at":"2026-01-03T00:00:00Z"},` +
        `{"client_id":"${uuid(2)}","kind":"klipper","connection":"lan","model_key":null,"model_name":null,"model_source":null,"hub_device_id":null,"added_at":"2026-01-02T00:00:00Z"}]}`,
    );
    // The hash covers the account: another account sends the same list again.
    expect(localStorage.getItem(STATS_HASH_KEY)).toMatch(/^[0-9a-f]{64}$/);
    expect(await syncStatsSnapshot('other', 'v'.repeat(130), printers, send)).toBe('sent');
    expect(await syncStatsSnapshot(null, 'v', printers, send)).toBe('skipped');
  });

  it('hashes a fixed snapshot to a fixed value', async () => {
    localStorage.setItem(INSTALL_ID_KEY, uuid(99));
    await syncStatsSnapshot('acc', '1.0', [], async () => 204);
    // sha256 of ["acc",{"install_id":"<uuid 99>","app":"hub","app_version":"1.0","printers":[]}]
    expect(localStorage.getItem(STATS_HASH_KEY)).toBe('dd935e3bdabb0cff3a6a341ce99b14b8d273511aaeac3b2a48250f06f0a01526');
  });
});
