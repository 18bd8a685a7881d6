import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadCompanionSpools, qidiSlotView, slotNumberFromId, writeCompanionSpool } from './companionSpools';
import { createSharedPoll, type PollClient } from './sharedPoll';

const clientAnswering = (answer: () => Promise<Response>, url = 'http://10.0.0.9:7125'): PollClient & { fetch: ReturnType<typeof vi.fn> } => ({
  url,
  fetch: vi.fn(answer),
});

afterEach(() => {
  vi.useRealTimers();
});

describe('companion spools', () => {
  it.each([
    [
      'a slot list',
      () => new Response(JSON.stringify({ slots: [{ slot: 1, remaining_g: 500, total_g: 1000, used_g: 500 }] })),
      { kind: 'ok', slots: [{ slot: 1, remaining_g: 500, total_g: 1000, used_g: 500 }] },
    ],
    ['403', () => new Response('no', { status: 403 }), { kind: 'forbidden' }],
    ['500 with an empty body', () => new Response('', { status: 500 }), { kind: 'unavailable', error: 'HTTP 500' }],
    ['502 with an error field', () => new Response(JSON.stringify({ error: 'db locked' }), { status: 502 }), { kind: 'unavailable', error: 'db locked' }],
    ['503 with a long text body', () => new Response('x'.repeat(400), { status: 503 }), { kind: 'unavailable', error: 'x'.repeat(300) }],
    ['success without a list', () => new Response('{"slots":{}}'), { kind: 'unavailable', error: '{"slots":{}}' }],
    ['a network failure', () => Promise.reject(new TypeError('Failed to fetch')), { kind: 'unavailable', error: 'Failed to fetch' }],
  ])('reads %s', async (_, answer, outcome) => {
    expect(await loadCompanionSpools(clientAnswering(async () => answer()))).toEqual(outcome);
  });

  it.each([
    [200, 'ok'],
    [403, 'forbidden'],
    [500, 'failed'],
  ] as const)('writes a slot: %i → %s', async (status, outcome) => {
    const client = clientAnswering(async () => new Response('{}', { status }));
    expect(await writeCompanionSpool(client, 2, { remaining_g: 10 })).toBe(outcome);
    expect(client.fetch).toHaveBeenCalledWith('/quorvane/spools/2', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"remaining_g":10}' });
  });

  it('builds the QIDI slot view with remaining grams from the companion', () => {
    const state = {
      slots: {
        slot0: { presence: 'present' as const, material: 'PLA', color: '#A0f', vendor: null },
        slot1: { presence: 'empty' as const, material: null, color: 'red', vendor: null },
      },
      changing: null,
      connected: null,
    };
    const spools = [
      { slot: 1, remaining_g: 250, total_g: 1000, used_g: 750 },
      { slot: 2, remaining_g: 100, total_g: 0, used_g: null },
    ];
    expect(qidiSlotView(state, ['slot0', 'slot1', 'slot2'], spools)).toEqual({
      slot0: { kind: 'ready', material: 'PLA', color: '#A0f', progress: null, remaining: { grams: 250, percent: 25, usedGrams: 750 } },
      slot1: { kind: 'empty', material: null, color: null, progress: null, remaining: { grams: 100, percent: null, usedGrams: null } },
      slot2: { kind: 'unknown' },
    });
    expect([slotNumberFromId('slot0'), slotNumberFromId('spool_1')]).toEqual([1, null]);
  });
});

describe('shared poll', () => {
  it('polls once per base URL while it has users and keeps the last value on failure', async () => {
    vi.useFakeTimers();
    let answer: number | undefined = 1;
    const load = vi.fn(async () => answer);
    const poll = createSharedPoll<number>(1000, load);
    const client = { url: 'http://a:1', fetch: vi.fn() };
    const leaveFirst = poll.join(client);
    const leaveSecond = poll.join(client);
    await vi.advanceTimersByTimeAsync(0);
    expect(load).toHaveBeenCalledTimes(1);
    expect(poll.value('http://a:1')).toBe(1);
    answer = undefined;
    await vi.advanceTimersByTimeAsync(1000);
    expect(load).toHaveBeenCalledTimes(2);
    expect(poll.value('http://a:1')).toBe(1);
    leaveFirst();
    await vi.advanceTimersByTimeAsync(1000);
    expect(load).toHaveBeenCalledTimes(3);
    leaveSecond();
    await vi.advanceTimersByTimeAsync(5000);
    expect(load).toHaveBeenCalledTimes(3);
  });
});
