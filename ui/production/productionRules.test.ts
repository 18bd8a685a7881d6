import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../framework/logger', () => ({ logger: { warn: vi.fn(), error: vi.fn(), info: vi.fn(), debug: vi.fn() } }));

import { parseProductionQuery, partUrl, productionUrl } from '../services/production/routes';
import { bedClearRequest, bedFailure, bedProblem, bedTarget, newBedDraft, nextSlotId, SCRAP_REASONS, type BedDraft } from '../services/production/bedDraft';
import { buildFleet, fleetSeed } from '../services/printers/fleetModel';
import type { LiveState, LiveStatus } from '../services/printers/liveStatus';
import type { PrinterRecord } from '../services/printers';
import { doNowItems, dueRisk, fleetKpis, isAttemptLimit, queueSummaries, type OverviewTile } from '../services/production/fleetFigures';
import { Unavailable } from '../services/hub/errors';
import { isLibraryGcodeName, queueJobTitle } from '../services/production/jobTitle';
import { byteSizeText } from './LibraryTab';
import { productionTexts } from './texts';
import { manualStartDecision, overviewWithin } from '../services/production/manualStart';
import { checkPrintJob, dueDateToIso, placeProductionOrder, PrintJobInvalid, type PrintJob } from '../services/production/orderFlow';
import { leadingInteger, orderRows, sortQueues } from './orderRows';
import { foldOverview, INITIAL_OVERVIEW_STATE, IntervalRunner, SequenceGuard } from '../services/production/polling';
import { bringSources, finishRequest, NO_PRINT_REQUESTS, setSending } from '../services/production/printRequests';
import { PriorityDraft, typedPriority } from './priorityDraft';
import { normaliseOverview, type Order, type Overview, type ProductionDevice } from '../services/production/productionApi';
import { participationOffReason, tileAction, tileStatusText } from '../services/production/tileText';
import { writeErrorNotice } from '../services/production/writeErrors';

const t = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key);

afterEach(() => {
  vi.useRealTimers();
});

describe('production links', () => {
  it.each([
    ['?tab=orders&order=42', { tab: 'orders', orderId: '42' }],
    ['?tab=orders&spool=AAAA0000', { tab: 'orders' }],
    ['?tab=inventory&spool=AAAA0000', { tab: 'inventory', spoolCode: 'AAAA0000' }],
    ['?tab=storage', null],
    ['', null],
  ])('%s reads as %j', (search, link) => {
    expect(parseProductionQuery(search)).toEqual(link);
  });

  it('writes the tab first and encodes ids', () => {
    expect(productionUrl({ tab: 'inventory' })).toBe('/production?tab=inventory');
    expect(partUrl('t/1 2', { tab: 'orders', orderId: 'a&b' })).toBe('/production/parts/t%2F1%202?tab=orders&order=a%26b');
  });
});

describe('print requests', () => {
  const file = (name: string) => ({ file: new File(['G1'], name) });

  it('opens the first of three drops; the next after the order, then closes', () => {
    let state = bringSources(NO_PRINT_REQUESTS, [file('a.gcode'), file('b.gcode'), file('c.gcode')]);
    expect(state.current?.seed.file?.name).toBe('a.gcode');
    expect(state.waiting).toHaveLength(2);
    const first = state.current!.id;
    state = finishRequest(state, { describeFailed: true });
    expect(state.current?.seed.file?.name).toBe('b.gcode');
    expect(state.current!.id).not.toBe(first);
    state = finishRequest(finishRequest(state));
    expect(state.current).toBeNull();
    expect(state.describeFailed).toBe(true);
    expect(bringSources(state, [{}]).describeFailed).toBe(false);
  });

  it('queues drops behind a request that is sending, and replaces the seed of an idle one', () => {
    const open = bringSources(NO_PRINT_REQUESTS, [{}]);
    const replaced = bringSources(open, [file('x.gcode')]);
    expect(replaced.current?.id).toBe(open.current?.id);
    expect(replaced.current?.seed.file?.name).toBe('x.gcode');
    const sending = bringSources(setSending(replaced, true), [file('y.gcode')]);
    expect(sending.current?.seed.file?.name).toBe('x.gcode');
    expect(finishRequest(sending).current?.seed.file?.name).toBe('y.gcode');
  });
});

const order = (over: Partial<Order>): Order => ({
  order_id: 'o',
  queue_id: 'q1',
  name: 'Bracket',
  quantity: 4,
  material_type: 'PLA',
  priority: 0,
  due_at: null,
  created_at: '2025-03-01T10:00:00Z',
  cancelled_at: null,
  gcode_hash: 'a'.repeat(64),
  ...over,
});

const overview = (over: Partial<Overview> = {}): Overview => normaliseOverview({ queues: [], orders: [], leases: [], blocked: [], devices: [], ...over });

describe('queues and order rows', () => {
  it('sorts queue priorities 5, 10, 10 as 10, 10, 5 keeping server order', () => {
    expect(
      sortQueues([
        { priority: 5, id: 'a' },
        { priority: 10, id: 'b' },
        { priority: 10, id: 'c' },
      ]).map((q) => q.id),
    ).toEqual(['b', 'c', 'a']);
  });

  it('ranks rows, cancelled wins over the overview, done newest first', () => {
    const orders = [
      order({ order_id: 'd1', created_at: '2025-03-01T00:00:00Z' }),
      order({ order_id: 'c', cancelled_at: '2025-03-02T00:00:00Z' }),
      order({ order_id: 'd2', created_at: '2025-03-03T00:00:00Z' }),
      order({ order_id: 'open' }),
    ];
    const rows = orderRows(orders, overview({ orders: [order({ order_id: 'open', counts: { done: 1, leased: 0, queued: 3, blocked: 0 } }), order({ order_id: 'c' })] }));
    expect(rows.map((r) => [r.order.order_id, r.state])).toEqual([
      ['open', 'open'],
      ['d2', 'done'],
      ['d1', 'done'],
      ['c', 'cancelled'],
    ]);
    expect(rows[0].counts?.done).toBe(1);
  });

  it('keeps server order with "status unknown" when the overview was not read', () => {
    expect(orderRows([order({ order_id: 'b' }), order({ order_id: 'a' })], null).map((r) => `${r.order.order_id}:${r.state}`)).toEqual(['b:unknown', 'a:unknown']);
  });

  it.each([
    ['2x', 2],
    ['0', 0],
    [' 12 pcs', 12],
    ['x2', null],
  ])('reads the quantity %s as %s', (text, n) => {
    expect(leadingInteger(text)).toBe(n);
  });
});

describe('overview normalisation', () => {
  it('keeps devices null for an old server and normalises each device', () => {
    expect(normaliseOverview({ queues: 'x' }).devices).toBeNull();
    expect(normaliseOverview({ queues: 'x' }).queues).toEqual([]);
    const [device] = normaliseOverview({ devices: [{ device_id: '7', participating: 'true', bed_state: 'dirty', printer_model_key: '', last_poll_slot_count: -1 }] }).devices!;
    expect(device).toEqual({
      device_id: 7,
      printer_model_key: null,
      participating: false,
      bed_state: 'awaiting_removal',
      bed_changed_at: null,
      declared_slots: null,
      last_poll_slot_count: null,
      last_poll_slots: null,
      idle_reason: null,
      last_attempt: null,
    });
  });

  it('gives every slot a text material, whatever the hub sent', () => {
    const [device] = normaliseOverview({
      devices: [{ device_id: 1, last_poll_slots: [{ material_type: 7, color: 3 }, null], declared_slots: [{ material_type: 'PLA', color: '#fff' }] }],
    }).devices!;
    expect(device!.last_poll_slots).toEqual([
      { material_type: '', color: null },
      { material_type: '', color: null },
    ]);
    expect(device!.declared_slots).toEqual([{ material_type: 'PLA', color: '#fff' }]);
  });
});

describe('library sizes', () => {
  const textsOf = (language: 'en' | 'ru') => (key: string) =>
    key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown>)[part], productionTexts[language]) as string;
  it.each([
    ['en', 0, '0 Bytes'],
    ['en', -5, '0 Bytes'],
    ['en', 1023, '1023 Bytes'],
    ['en', 2048, '2 KB'],
    ['en', 1.5 * 1024 ** 2, '1.5 MB'],
    ['en', 1.04 * 1024 ** 3, '1 GB'],
    ['en', 3 * 1024 ** 5, '3072 TB'],
    ['ru', 0, '0 байт'],
    ['ru', 1023, '1023 байт'],
    ['ru', 2048, '2 КБ'],
    ['ru', 1.5 * 1024 ** 2, '1,5 МБ'],
    ['ru', 3 * 1024 ** 5, '3072 ТБ'],
  ] as const)('%s: %s → %s', (language, bytes, text) => expect(byteSizeText(bytes, textsOf(language), language)).toBe(text));
});

const device = (over: Partial<ProductionDevice>): ProductionDevice => ({
  device_id: 7,
  printer_model_key: 'k1',
  participating: true,
  bed_state: 'clear',
  bed_changed_at: null,
  declared_slots: null,
  last_poll_slot_count: null,
  last_poll_slots: null,
  idle_reason: 'empty',
  last_attempt: null,
  ...over,
});

const hubPrinter = (id: number, name: string) => ({ source: 'cloud' as const, id, printer_name: name, access: { status: 'ok' } });
const fleetView = (printers: PrinterRecord[], live: Record<string, LiveStatus>, over: Overview | null) => buildFleet(printers.map(fleetSeed), new Map(Object.entries(live)), over);

describe('fleet figures', () => {
  const now = new Date(2025, 2, 10, 12, 0, 0).getTime();

  it('puts a foreign queue id first as the "Print" summary', () => {
    const summaries = queueSummaries(
      overview({
        queues: [{ queue_id: 'q1', name: 'Main', priority: 0, device_ids: [7] }],
        orders: [order({ queue_id: 'dialog', counts: { done: 1, leased: 1, queued: 2, blocked: 0 } }), order({ queue_id: 'q1' })],
        devices: [device({}), device({ device_id: 8, participating: false })],
      }),
      'fleet',
    );
    expect(summaries.map((s) => [s.queue.name, s.isFleet, s.printers, s.orders.length])).toEqual([
      ['fleet', true, 1, 1],
      ['Main', false, 1, 1],
    ]);
    expect(summaries[0].queue.counts).toEqual({ done: 1, leased: 1, queued: 2, blocked: 0 });
  });

  it('rates due dates: overdue, at risk, nothing without a median', () => {
    const due = (minutes: number) => new Date(now + minutes * 60_000).toISOString();
    expect(dueRisk(order({ due_at: due(-24 * 60) }), 1, now)).toBe('late');
    expect(dueRisk(order({ due_at: due(90), median_good_secs: 3600 }), 2, now)).toBe('at_risk');
    expect(dueRisk(order({ due_at: due(150), median_good_secs: 3600 }), 2, now)).toBeNull();
    expect(dueRisk(order({ due_at: due(90), median_good_secs: null }), 2, now)).toBeNull();
    expect(dueRisk(order({ due_at: due(-5), counts: { done: 4, leased: 0, queued: 0, blocked: 0 } }), 2, now)).toBeNull();
  });

  it('counts output from local midnight on, good and scrap only', () => {
    const midnight = new Date(2025, 2, 10, 0, 0, 0);
    const attempt = (ended: Date, result: string) => ({ ended_at: ended.toISOString(), result }) as never;
    const view = fleetView([], {}, null);
    const kpis = fleetKpis(
      view,
      overview({ blocked: [{ task_id: 't', queue_id: 'q', order_name: 'o', seq: 1, blocked_reason: null }] }),
      [attempt(midnight, 'good'), attempt(new Date(midnight.getTime() - 1000), 'good'), attempt(midnight, 'scrap'), attempt(midnight, 'rework')],
      now,
    );
    expect(kpis.output).toEqual({ good: 1, scrap: 1 });
    expect(kpis.attention).toBe(1);
    expect(fleetKpis(view, null, null, now).output).toBeNull();
  });

  it('lists what to do now in order and maps the attempt-limit reason', () => {
    const view = fleetView(
      [hubPrinter(7, 'Alpha'), hubPrinter(8, 'Beta'), hubPrinter(9, 'Gamma')],
      { '7': { status: 'paused' }, '8': { status: 'idle' }, '9': { status: 'error' } },
      overview({ devices: [device({ device_id: 8, bed_state: 'awaiting_removal' })] }),
    );
    const items = doNowItems(view, overview({ blocked: [{ task_id: 't1', queue_id: 'q', order_name: 'o', seq: 2, blocked_reason: 'x' }] }));
    expect(items.map((i) => (i.kind === 'blocked' ? 'blocked' : `${i.kind}:${i.tile.name}`))).toEqual(['error:Gamma', 'paused:Alpha', 'awaiting:Beta', 'blocked']);
    expect(isAttemptLimit(' Attempt Limit Reached ')).toBe(true);
  });
});

describe('tiles', () => {
  const tileOf = (live: LiveState, dev: Partial<ProductionDevice> | null, extra: Partial<Overview> = {}): OverviewTile => {
    const view = fleetView(
      [hubPrinter(7, 'Alpha')],
      { '7': { status: live, progress: 0.5, printDuration: 600, filename: 'cube.gcode' } },
      overview({ devices: dev ? [device(dev)] : [], ...extra }),
    );
    return view.tiles[0];
  };
  const lease = {
    device_id: 7,
    task_id: 't9',
    order_id: 'o',
    queue_id: 'q',
    order_name: 'Bracket',
    seq: 2,
    order_quantity: 5,
    attempts_made: 1,
    attempt_limit: 3,
    order_cancelled: false,
  };

  it.each<[string, OverviewTile, string, string | null]>([
    ['queue job', tileOf('printing', {}, { leases: [lease] }), 'production.fleet.tile.queueJob {"order":"Bracket","seq":2,"qty":5}', null],
    ['cancelled lease', tileOf('printing', {}, { leases: [{ ...lease, order_cancelled: true }] }), 'production.fleet.tile.orderCancelled', null],
    ['manual print', tileOf('printing', {}), 'cube.gcode', null],
    ['preparing', tileOf('idle', {}, { leases: [lease] }), 'production.fleet.tile.preparing', null],
    ['no material', tileOf('idle', { idle_reason: 'no_material' }), 'production.fleet.idle.work_not_taken', 'nameMaterial'],
    ['bed after manual print', tileOf('idle', { bed_state: 'awaiting_removal' }), 'production.fleet.tile.bedManual', 'removePart'],
    ['model missing', tileOf('idle', { participating: false, printer_model_key: null }), 'production.fleet.notParticipating.model_missing', 'setModel'],
    ['off', tileOf('idle', { participating: false }), 'production.fleet.notParticipating.off', 'enable'],
    ['error', tileOf('error', {}), 'production.fleet.tile.klipperError', null],
  ])('%s', (_, tile, text, action) => {
    expect(tileStatusText(tile, t, null, 0)).toBe(text);
    expect(tileAction(tile, new Set())).toBe(action);
  });

  it('shows the forbidden text and no button for a device the account may not change', () => {
    const tile = tileOf('idle', { participating: false });
    expect(tileStatusText(tile, t, null, 0, new Set([7]))).toBe('production.fleet.tile.forbidden');
    expect(tileAction(tile, new Set([7]))).toBeNull();
  });

  it('asks before taking a printer out only while printing or with an occupied bed', () => {
    expect(participationOffReason(tileOf('paused', {}))).toBe('printing');
    expect(participationOffReason(tileOf('idle', { bed_state: 'awaiting_removal' }))).toBe('bed');
    expect(participationOffReason(tileOf('idle', {}))).toBeNull();
  });

  it('reads idle reasons from the queues for an old server', () => {
    const view = fleetView(
      [hubPrinter(7, 'Alpha')],
      { '7': { status: 'idle' } },
      normaliseOverview({ queues: [{ queue_id: 'q', name: 'Q', priority: 0, device_ids: [7], idle_reason: 'no_material' }] }),
    );
    expect(view.tiles[0].idleWhy).toBe('work_not_taken');
  });
});

describe('polling', () => {
  it('never overlaps runs, stops while hidden and reads at once when shown', async () => {
    vi.useFakeTimers();
    const doc = Object.assign(new EventTarget(), { hidden: false }) as unknown as Document;
    let calls = 0;
    let release: () => void = () => {};
    const runner = new IntervalRunner(
      () => {
        calls += 1;
        return new Promise<void>((resolve) => {
          release = resolve;
        });
      },
      15_000,
      doc,
    );
    runner.mount();
    expect(calls).toBe(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(calls).toBe(1);
    release();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(calls).toBe(2);
    release();
    (doc as { hidden: boolean }).hidden = true;
    doc.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls).toBe(2);
    (doc as { hidden: boolean }).hidden = false;
    doc.dispatchEvent(new Event('visibilitychange'));
    expect(calls).toBe(3);
    // Shown again during a run: the run is repeated straight after.
    (doc as { hidden: boolean }).hidden = true;
    doc.dispatchEvent(new Event('visibilitychange'));
    (doc as { hidden: boolean }).hidden = false;
    doc.dispatchEvent(new Event('visibilitychange'));
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toBe(4);
    runner.unmount();
  });

  it('drops a slow answer begun before a later one, and everything begun before a token change', () => {
    const guard = new SequenceGuard();
    const slow = guard.begin();
    const fast = guard.begin();
    expect(guard.accept(fast)).toBe(true);
    expect(guard.accept(slow)).toBe(false);
    const old = guard.begin();
    guard.invalidate();
    expect(guard.accept(old)).toBe(false);
    expect(guard.accept(guard.begin())).toBe(true);
  });

  it('keeps the last good overview on a failure and clears it on 403', () => {
    const good = foldOverview(INITIAL_OVERVIEW_STATE, { kind: 'ok', overview: overview() }, 5);
    const stale = foldOverview(good, { kind: 'unavailable' }, 6);
    expect(stale).toEqual({ ...good, lastFailed: true });
    expect(foldOverview(stale, { kind: 'ok', overview: overview() }, 7).lastFailed).toBe(false);
    expect(foldOverview(stale, { kind: 'forbidden' }, 8)).toEqual({ status: 'forbidden', overview: null, lastSuccessAt: null, lastFailed: false });
    expect(foldOverview(INITIAL_OVERVIEW_STATE, { kind: 'unavailable' }, 1).status).toBe('unavailable');
  });
});

describe('manual start guard', () => {
  it('decides free, ask or unknown', () => {
    const lease = { device_id: 7 } as never;
    expect(manualStartDecision(null, 'c', overview())).toBe('free');
    expect(manualStartDecision(7, null, overview())).toBe('free');
    expect(manualStartDecision(7, 'c', Unavailable)).toBe('unknown');
    expect(manualStartDecision(7, 'c', normaliseOverview({}))).toBe('unknown');
    expect(manualStartDecision(7, 'c', overview({ devices: [device({ participating: false })], leases: [lease] }))).toBe('ask');
    expect(manualStartDecision(7, 'c', overview({ devices: [device({ participating: false })] }))).toBe('free');
  });

  it('gives up on the overview after 8 s', async () => {
    vi.useFakeTimers();
    const answer = overviewWithin(() => new Promise(() => {}), 8_000);
    await vi.advanceTimersByTimeAsync(8_000);
    expect(await answer).toBe(Unavailable);
  });

  it('titles a job only with a sane part number and name', () => {
    expect(queueJobTitle({ name: 'A', seq: 3, quantity: 2 }, t)).toBeNull();
    expect(queueJobTitle({ name: '   ', seq: 1, quantity: 2 }, t)).toBeNull();
    expect(queueJobTitle({ name: 'A', seq: 1, quantity: 2 }, t)).toContain('queueJob');
    expect(isLibraryGcodeName(`MES/${'A'.repeat(64)}.GCODE`)).toBe(true);
    expect(isLibraryGcodeName(`mes/${'a'.repeat(63)}.gcode`)).toBe(false);
  });
});

describe('priority stepper', () => {
  it('writes three quick raises once, as +3, and nothing for a draft back at the value', async () => {
    vi.useFakeTimers();
    const write = vi.fn(async () => {});
    const draft = new PriorityDraft(5, write, () => {});
    draft.step(1);
    await vi.advanceTimersByTimeAsync(500);
    draft.step(1);
    draft.step(1);
    expect(draft.shown).toBe(8);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(write).toHaveBeenCalledTimes(1);
    expect(write).toHaveBeenCalledWith(8);
    draft.setValue(8);
    draft.step(1);
    draft.step(-1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(write).toHaveBeenCalledTimes(1);
    const top = new PriorityDraft(1000, write, () => {});
    top.step(1);
    expect(top.shown).toBe(1000);
  });
});

describe('queue editor priority', () => {
  it.each<[string, number | null]>([
    ['5000', 5000],
    [' -7 ', -7],
    ['0', 0],
    ['3', null],
    ['12a', null],
    ['1.5', null],
    ['', null],
  ])('%j → %s', (text, written) => {
    expect(typedPriority(text, 3)).toBe(written);
  });
});

describe('bed clearing', () => {
  const attempt = { task_id: 't', on_bed: true, order_name: 'Bracket', seq: 1, order_quantity: 2, verdict: null };

  it('asks nothing of a printer with sensors and a clear bed', () => {
    const target = bedTarget(device({ last_poll_slots: [{ material_type: 'PLA', color: null }] }), 'A');
    const draft = newBedDraft(target);
    expect(bedProblem(target, draft)).toBeNull();
    expect(bedClearRequest(target, draft)).toEqual({ verdict: null, scrap_reason: null, scrap_note: null, slots: null });
  });

  it.each<[Partial<BedDraft>, string | null]>([
    [{}, 'verdict'],
    [{ verdict: 'good' }, null],
    [{ verdict: 'scrap' }, 'scrapReason'],
    [{ verdict: 'scrap', scrapReason: 'other', scrapNote: '   ' }, 'scrapNote'],
    [{ verdict: 'scrap', scrapReason: 'other', scrapNote: 'x'.repeat(513) }, 'scrapNote'],
    [{ verdict: 'scrap', scrapReason: 'stringing' }, null],
  ])('a pending part with %j has problem %s', (change, problem) => {
    const target = bedTarget(device({ bed_state: 'awaiting_removal', last_attempt: attempt, last_poll_slots: [{ material_type: 'PLA', color: null }] }), 'A');
    expect(bedProblem(target, { ...newBedDraft(target), ...change })).toBe(problem);
  });

  it('keeps a declared material as written when typed again in another case', () => {
    const target = bedTarget(device({ bed_state: 'awaiting_removal', declared_slots: [{ slot: '0', material_type: 'pla', color: null, catalog_key: 'cat-1' }] }), 'A');
    expect(target.needsSlots).toBe(true);
    const draft = newBedDraft(target);
    expect(bedClearRequest(target, { ...draft, slots: [{ slot: '0', materialType: 'PLA', color: ' #ff0000 ' }] }).slots).toEqual([
      { slot: '0', material_type: 'pla', color: '#FF0000', catalog_key: 'cat-1' },
    ]);
    expect(bedClearRequest(target, { ...draft, slots: [{ slot: '0', materialType: 'petg', color: '' }] }).slots).toEqual([
      { slot: '0', material_type: 'PETG', color: null, catalog_key: null },
    ]);
    expect(bedProblem(target, { ...draft, slots: [{ slot: '0', materialType: ' ', color: '' }] })).toBe('material');
    expect(bedProblem(target, { ...draft, slots: [{ slot: '0', materialType: 'PLA', color: 'red' }] })).toBe('color');
  });

  it('sends a trimmed note with reason other and no note with any other reason', () => {
    const target = bedTarget(device({ bed_state: 'awaiting_removal', last_attempt: attempt, last_poll_slots: [{ material_type: 'PLA', color: null }] }), 'A');
    for (const reason of SCRAP_REASONS)
      expect(bedClearRequest(target, { ...newBedDraft(target), verdict: 'scrap', scrapReason: reason, scrapNote: ' warped ' })).toMatchObject({
        verdict: 'scrap',
        scrap_reason: reason,
        scrap_note: reason === 'other' ? 'warped' : null,
      });
  });

  it('maps "slots are required" to a material question, other failures to write notices', () => {
    expect(bedFailure(new Error('HTTP 400: {"message":"slots are required"}'), t)).toEqual({
      notice: { kind: 'message', tone: 'warning', text: 'production.bed.slotsRequired' },
      needsSlots: true,
    });
    expect(bedFailure(new Error('HTTP 409: {}'), t).notice?.text).toBe('production.writeFailed');
    expect(writeErrorNotice(new Error('HTTP 403: no'), t)).toEqual({ kind: 'message', tone: 'warning', text: 'production.notAPlanner' });
    expect(writeErrorNotice(new Error('HTTP 409: dup'), t)?.text).toBe('production.nameTaken');
    expect(writeErrorNotice(new Error('boom'), t)).toEqual({ kind: 'message', tone: 'error', text: 'production.writeFailed' });
    expect([
      nextSlotId([]),
      nextSlotId([
        { slot: 'a', materialType: '', color: '' },
        { slot: '3', materialType: '', color: '' },
      ]),
    ]).toEqual(['0', '4']);
  });
});

describe('order flow', () => {
  const job: PrintJob = {
    name: ' Bracket ',
    quantity: 2,
    material: ' PLA ',
    modelKey: 'k1',
    modelSource: 'user',
    dueAt: null,
    deviceIds: [],
    file: { kind: 'library', asset: { sha256: 'a'.repeat(64), filename: 'b.gcode', printer_model_key: 'k0' } },
  };

  it.each<[Partial<PrintJob>, string | null]>([
    [{ quantity: 1000 }, null],
    [{ quantity: 1001 }, 'Order quantity must be a whole number from 1 to 1000'],
    [{ name: 'x'.repeat(257) }, 'Order name must be 1-256 characters'],
    [{ material: ' ' }, 'Order material must be 1-32 characters'],
    [{ modelKey: '' }, 'Printer model key must be 1-128 characters'],
  ])('checks %j', (change, text) => {
    const run = () => checkPrintJob({ ...job, ...change });
    if (text === null) expect(run()).toMatchObject({ name: 'Bracket', material: 'PLA' });
    else {
      expect(run).toThrow(PrintJobInvalid);
      expect(run).toThrow(text);
    }
  });

  it('sends no description for a library file that names its model', async () => {
    const describe = vi.fn();
    const order = vi.fn(async (body) => body);
    const answer = await placeProductionOrder(job, { upload: vi.fn(), describe, onDescribeFailed: vi.fn(), onStage: vi.fn(), order });
    expect(describe).not.toHaveBeenCalled();
    expect(answer).toMatchObject({ name: 'Bracket', material_type: 'PLA', gcode_hash: 'a'.repeat(64) });
  });

  it('stops before ordering when the upload gives no hash, and goes on when the description fails', async () => {
    const disk: PrintJob = { ...job, file: { kind: 'disk', path: '/x.gcode', header: { file_name: 'x.gcode', nozzle_mm: 0.4, layer_count: 2.5 } } };
    const order = vi.fn();
    await expect(placeProductionOrder(disk, { upload: async () => ({}), describe: vi.fn(), onDescribeFailed: vi.fn(), onStage: vi.fn(), order })).rejects.toThrow(
      'File hash is not a sha256',
    );
    expect(order).not.toHaveBeenCalled();
    const failed = vi.fn();
    const describe = vi.fn(async () => {
      throw new Error('no');
    });
    await placeProductionOrder(disk, { upload: async () => ({ sha256: 'b'.repeat(64) }), describe, onDescribeFailed: failed, onStage: vi.fn(), order });
    expect(describe).toHaveBeenCalledWith('b'.repeat(64), { printer_model_key: 'k1', printer_model_source: 'user', nozzle_mm: 0.4 });
    expect(failed).toHaveBeenCalled();
    expect(order).toHaveBeenCalled();
  });

  it('turns a due date into the end of that local day', () => {
    expect(dueDateToIso('2024-02-30')).toBeNull();
    expect(dueDateToIso('2024-2-29')).toBeNull();
    expect(dueDateToIso('2024-02-29')).toBe(new Date(2024, 1, 29, 23, 59, 59).toISOString());
  });
});
