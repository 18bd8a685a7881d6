// @vitest-environment node
// The hub API functions against the hub fake of testing/peers, over HTTPS
// under the fake's throwaway CA.
import { request as httpsRequest } from 'node:https';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

const hubAt = vi.hoisted(() => ({ origin: '' }));
vi.mock('../hub/config', () => ({
  get API_BASE_URL() {
    return hubAt.origin;
  },
  AUTHENTIK_BASE_URL: 'https://id.invalid',
  IS_DEV: false,
  FRAMEWORK_NAME: 'Kelvora Framework',
  MAKER_SITE_URL: 'https://maker.invalid',
}));
vi.mock('../../framework/logger', () => ({ logger: { warn: vi.fn(), error: vi.fn(), info: vi.fn(), debug: vi.fn() } }));

import { Unavailable } from '../hub/errors';
import { INVOICE_MAX_BYTES, InvoiceFileError, listSpools, parseInvoice, receiveBatch, recordSpoolEvent } from './inventoryApi';
import { checkBatch, emptyBatchDraft } from './inventoryRules';
import * as api from './productionApi';

// The parts of the hub fake this test drives; loaded by a path the type checker does not follow.
interface FakeHub {
  origin: string;
  caFile: string;
  log: { method: string; path: string; json?: unknown; headers: Record<string, unknown> }[];
  production: {
    addQueue(name: string, priority?: number, devices?: number[]): { queue_id: string };
    addOrder(fields: Record<string, unknown>): { order_id: string };
    addDevice(device: Record<string, unknown>): unknown;
    lease(deviceId: number, orderId: string): { task_id: string };
    oldServer: boolean;
    missing: number | null;
    forbidden: boolean;
    printRecords: Record<string, unknown>[];
  };
  filament: { lastInvoice: Buffer | null; invoice: unknown; addSpool(fields?: Record<string, unknown>): { code: string } };
  close(): Promise<void>;
}

const TOKEN = 'test-token';
let hub: FakeHub;
const scratch = mkdtempSync(join(tmpdir(), 'kelvora-prod-api-'));

beforeAll(async () => {
  const path = join(import.meta.dirname, '../../../testing/peers/hub/server.ts');
  const { startHub } = (await import(/* @vite-ignore */ path)) as { startHub(dir: string): Promise<FakeHub> };
  hub = await startHub(scratch);
  hubAt.origin = hub.origin;
  const ca = readFileSync(hub.caFile);
  // The page's fetch, through Node's HTTPS client trusting the fake's CA.
  // The page's window in this Node test is the global object.
  vi.stubGlobal('window', globalThis);
  vi.stubGlobal('location', new URL('http://localhost/'));
  window.fetch = (input: RequestInfo | URL, init: RequestInit = {}) =>
    new Promise<Response>((resolve, reject) => {
      const headers = Object.fromEntries(new Headers(init.headers).entries());
      const outgoing = httpsRequest(String(input), { method: init.method ?? 'GET', headers, ca }, (incoming) => {
        const pieces: Buffer[] = [];
        incoming.on('data', (piece: Buffer) => pieces.push(piece));
        incoming.on('end', () =>
          resolve(new Response(incoming.statusCode === 204 ? null : Buffer.concat(pieces), { status: incoming.statusCode, statusText: incoming.statusMessage })),
        );
      });
      outgoing.on('error', reject);
      outgoing.end(typeof init.body === 'string' ? init.body : undefined);
    });
});

afterAll(async () => {
  await hub?.close();
  rmSync(scratch, { recursive: true, force: true });
});

const lastBody = (path: string) => [...hub.log].reverse().find((entry) => entry.path === path)?.json;

describe('production API against the hub fake', () => {
  it('sends queue orders without null keys and with the bearer', async () => {
    const { queue_id: queueId } = hub.production.addQueue('Main');
    await api.createQueueOrder(TOKEN, queueId, {
      name: 'Bracket',
      gcode_hash: 'b'.repeat(64),
      quantity: 2,
      material_type: 'PETG',
      priority: null,
      attempt_limit: null,
      material_price_per_kg: 25.5,
      material_currency: null,
    });
    expect(lastBody(`/api/v1/production/queues/${queueId}/orders`)).toEqual({
      name: 'Bracket',
      gcode_hash: 'b'.repeat(64),
      quantity: 2,
      material_type: 'PETG',
      material_price_per_kg: 25.5,
    });
    expect(hub.log.at(-1)?.headers.authorization).toBe(`Bearer ${TOKEN}`);
    const orders = await api.listOrders(TOKEN, queueId);
    expect(orders !== Unavailable && orders.map((o) => o.name)).toEqual(['Bracket']);
  });

  it('normalises the overview, and an old server has no devices', async () => {
    hub.production.addDevice({ device_id: 31, participating: true, bed_state: 'dirty' });
    const overview = await api.getOverview(TOKEN);
    expect(overview !== Unavailable && overview.devices?.find((d) => d.device_id === 31)).toMatchObject({ participating: true, bed_state: 'awaiting_removal' });
    hub.production.oldServer = true;
    const old = await api.getOverview(TOKEN);
    hub.production.oldServer = false;
    expect(old !== Unavailable && old.devices).toBeNull();
  });

  it('answers Unavailable for missing reads, and fails writes and other statuses', async () => {
    for (const status of [404, 503]) {
      hub.production.missing = status;
      expect(await api.listQueues(TOKEN)).toBe(Unavailable);
      expect(await api.listAttempts(TOKEN, new Date(0).toISOString())).toBe(Unavailable);
    }
    hub.production.missing = null;
    hub.production.forbidden = true;
    await expect(api.listQueues(TOKEN)).rejects.toThrow(/^HTTP 403/);
    await expect(api.createQueue(TOKEN, 'X')).rejects.toThrow('HTTP 403: {"message":"not a member of a company"}');
    hub.production.forbidden = false;
  });

  it('cancels with defaults and names printers still printing', async () => {
    const { queue_id: queueId } = hub.production.addQueue('Cancel');
    const { order_id: orderId } = hub.production.addOrder({ queue_id: queueId, name: 'Lid', quantity: 3 });
    hub.production.addDevice({ device_id: 32 });
    hub.production.lease(32, orderId);
    expect(await api.cancelOrder(TOKEN, orderId)).toMatchObject({ cancelled_tasks: 2, still_printing: [{ device_id: 32 }] });
    const attempts = await api.listAttempts(TOKEN, new Date(0).toISOString());
    expect(attempts).toEqual({ attempts: [], truncated: false });
  });

  it('reads the print records of one device job from the envelope, dropping records without an id', async () => {
    hub.production.printRecords.push(
      { id: 'r1', history_job_id: '0000A1', device: { id: 7 }, mes: { task_id: 't-9', attempt_id: 'a1' }, outcome: 'completed' },
      { id: '', history_job_id: '0000A1', device: { id: 7 } },
      { id: 'r2', history_job_id: '0000A1', device: { id: 8 }, mes: { task_id: 't-1' } },
      { id: 'r3', history_job_id: '0000B2', device: { id: 7 } },
    );
    expect(await api.readPrintRecords(TOKEN, 7, '0000A1')).toEqual([{ id: 'r1', deviceId: 7, taskId: 't-9' }]);
    expect(await api.readPrintRecords(TOKEN, 7, '0000B2')).toEqual([{ id: 'r3', deviceId: 7, taskId: null }]);
    expect(hub.log.at(-1)?.path).toBe('/api/v1/print-records?device_id=7&history_job_id=0000B2');
  });

  it('percent-encodes ids placed in paths', async () => {
    await expect(api.getPartPage(TOKEN, '../queues')).rejects.toThrow(/^HTTP 404/);
    expect(hub.log.at(-1)?.path).toBe('/api/v1/production/tasks/..%2Fqueues');
  });
});

describe('inventory API against the hub fake', () => {
  it('drops an empty supplier and a null spool weight from a batch', async () => {
    const checked = checkBatch({
      ...emptyBatchDraft('2025-03-01', 'EUR'),
      manufacturer: 'Acme',
      name: 'Basic',
      material: 'PLA',
      density: '1.24',
      unitPrice: '20',
      quantity: '2',
      supplier: '',
    });
    if (!checked.ok) throw new Error('batch did not check');
    const spools = await receiveBatch(TOKEN, checked.batch);
    expect(spools).toHaveLength(2);
    const body = lastBody('/api/v1/filament/batches') as Record<string, unknown>;
    expect(body).not.toHaveProperty('supplier');
    expect(body).not.toHaveProperty('spool_weight_g');
    expect(Object.values(body)).not.toContain(null);
    const listed = await listSpools(TOKEN);
    expect(listed !== Unavailable && listed.length).toBe(2);
    await recordSpoolEvent(TOKEN, spools[0].code, 'written_off', 0);
    await expect(recordSpoolEvent(TOKEN, spools[0].code, 'adjusted', 5)).rejects.toThrow(/^HTTP 409/);
  });

  it('sends an invoice of exactly 8 MiB as standard Base64 and refuses one byte more locally', async () => {
    hub.filament.invoice = { supplier: 'Filaments Ltd', lines: [{ raw: 'PLA 1kg', draft: { material: 'PLA' }, catalog: null }] };
    const bytes = new Uint8Array(INVOICE_MAX_BYTES);
    for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 31 + (i >> 9)) & 0xff;
    const parsed = await parseInvoice(TOKEN, 'scan.pdf', bytes);
    expect(parsed).toMatchObject({ supplier: 'Filaments Ltd', document: null, currency: null, lines: [{ raw: 'PLA 1kg' }] });
    expect(hub.filament.lastInvoice?.equals(Buffer.from(bytes))).toBe(true);
    const sent = hub.log.length;
    await expect(parseInvoice(TOKEN, 'big.pdf', new Uint8Array(INVOICE_MAX_BYTES + 1))).rejects.toEqual(new InvoiceFileError('too_large'));
    await expect(parseInvoice(TOKEN, 'empty.pdf', new Uint8Array(0))).rejects.toEqual(new InvoiceFileError('empty'));
    expect(hub.log.length).toBe(sent);
    hub.filament.invoice = { supplier: 'x' };
    await expect(parseInvoice(TOKEN, 'scan.pdf', new Uint8Array([1]))).rejects.toThrow('invoice response carries no lines');
    hub.filament.invoice = { status: 415 };
    await expect(parseInvoice(TOKEN, 'scan.docx', new Uint8Array([1]))).rejects.toThrow(/^HTTP 415/);
  });
});
