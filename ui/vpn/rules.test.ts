import { describe, expect, it, vi } from 'vitest';
import { applyReply, beginTransitionState, INITIAL_SNAPSHOT, type StatusState } from '../services/vpn/statusRules';
import { runConnect, type ConnectResult, type ControllerApi, type ControllerState } from '../services/vpn/controller';
import { addressOf, answersConnected, displayedState, formatTraffic, handshakeLine, routesOf, serverOf } from './diagnostics';
import { parseVPNStatus } from '../services/hub/backendApi';
import { disconnectIntent } from '../services/vpn/disconnectIntent';

const at = (status: StatusState['snapshot']['status'], transitionStartedAt = -1e9): StatusState => ({
  snapshot: parseVPNStatus(status),
  lastUpdated: 0,
  transitionStartedAt,
});

describe('applyReply', () => {
  const begun = beginTransitionState({ snapshot: INITIAL_SNAPSHOT, lastUpdated: 0, transitionStartedAt: -1e9 }, 'connecting', 1000);
  it.each([
    ['a contradicting poll 5 s after a connect began is ignored', begun, 'Disconnected', 'poll', 6_000, null],
    ['the same poll 25 s later is applied', begun, 'Disconnected', 'poll', 26_000, 'disconnected'],
    ['an event is applied at once', begun, 'Disconnected', 'event', 2_000, 'disconnected'],
    ['a poll agreeing with the transition is applied', begun, 'Connected', 'poll', 2_000, 'connected'],
    ['a poll "connected" 5 s into a disconnect is ignored', at('disconnecting', 0), 'Connected', 'poll', 5_000, null],
  ] as const)('%s', (_name, state, reply, source, now, expected) => {
    const applied = applyReply(state, parseVPNStatus(reply), source, now);
    expect(applied?.state.snapshot.status ?? null).toBe(expected);
  });

  it.each([
    ['disconnected → connecting switches to 5 s', at('disconnected'), 'Connecting', 5_000],
    ['connecting → connected switches back to 15 s', at('connecting'), 'Connected', 15_000],
    ['connecting → connecting keeps the interval', at('connecting'), 'Connecting', null],
    ['connected → connected keeps it', at('connected'), 'Connected', null],
    ['disconnecting → disconnected switches to 15 s', at('disconnecting'), 'Disconnected', 15_000],
  ] as const)('%s', (_name, state, reply, interval) => {
    expect(applyReply(state, parseVPNStatus(reply), 'event', 1)?.interval).toBe(interval);
  });

  it('a transitional reply from a steady state marks the transition start; a later one keeps it', () => {
    const entered = applyReply(at('disconnected'), parseVPNStatus('Connecting'), 'event', 500)!;
    expect(entered.state.transitionStartedAt).toBe(500);
    expect(applyReply(entered.state, parseVPNStatus('Connecting'), 'poll', 900)!.state.transitionStartedAt).toBe(500);
  });

  it('beginTransition keeps connected only while disconnecting and clears the error', () => {
    const connected = at('connected');
    expect(beginTransitionState(connected, 'disconnecting', 1).snapshot).toEqual({ status: 'disconnecting', connected: true });
    expect(beginTransitionState(connected, 'connecting', 1).snapshot).toEqual({ status: 'connecting', connected: false });
  });
});

describe('connection controller', () => {
  function api(answer: () => Promise<unknown>, status: () => Promise<unknown> = async () => 'Disconnected'): ControllerApi {
    return { quickConnect: vi.fn(answer), status: vi.fn(status), stop: vi.fn(async () => 'Disconnected') };
  }
  async function connect(backend: ControllerApi) {
    const states: ControllerState[] = [];
    const sleep = vi.fn(async (_ms: number) => undefined);
    const result = await runConnect(backend, 'tok', (s) => states.push(s), sleep);
    return { result, last: states.at(-1), sleep };
  }

  it.each<[string, () => Promise<unknown>, ConnectResult, ControllerState]>([
    ['Connected', async () => 'Connected', { ok: true }, { status: 'connected', step: 'vpn.steps.connected', error: null }],
    [
      'Error with a message',
      async () => ({ Error: { message: 'hub down' } }),
      { ok: false, error: 'hub down', reRegister: false },
      { status: 'error', step: 'vpn.steps.connectionError', error: 'hub down' },
    ],
    [
      'Error without a message',
      async () => ({ Error: { message: '' } }),
      { ok: false, error: 'vpn.connectFailed', reRegister: false },
      { status: 'error', step: 'vpn.steps.connectionError', error: 'vpn.connectFailed' },
    ],
    [
      'a key mismatch failure',
      () => Promise.reject('Network error: 409 {"detail":"PUBLIC_KEY_MISMATCH"}'),
      { ok: false, error: 'Network error: 409 {"detail":"PUBLIC_KEY_MISMATCH"}', reRegister: true },
      { status: 'error', step: 'vpn.steps.keyMismatch', error: 'Network error: 409 {"detail":"PUBLIC_KEY_MISMATCH"}' },
    ],
    [
      'a failure without text',
      () => Promise.reject({}),
      { ok: false, error: 'common.unknownError', reRegister: false },
      { status: 'error', step: 'vpn.steps.connectionError', error: 'common.unknownError' },
    ],
  ])('%s', async (_name, answer, result, last) => {
    const outcome = await connect(api(answer));
    expect(outcome.result).toEqual(result);
    expect(outcome.last).toEqual(last);
    expect(outcome.sleep).not.toHaveBeenCalled();
  });

  it('any other answer waits 3 s and checks: connected succeeds, else times out', async () => {
    const up = await connect(
      api(
        async () => 'Connecting',
        async () => 'Connected',
      ),
    );
    expect(up.sleep).toHaveBeenCalledWith(3000);
    expect(up.result).toEqual({ ok: true });
    const down = await connect(
      api(
        async () => 'Disconnected',
        async () => 'Disconnected',
      ),
    );
    expect(down.result).toEqual({ ok: false, error: 'vpn.timeoutWaiting', reRegister: false });
    expect(down.last).toEqual({ status: 'error', step: 'vpn.steps.notConnected', error: 'vpn.timeoutWaiting' });
  });
});

describe('disconnect intent', () => {
  it('requestDisconnect waits for the tracked connect, even a failing one', async () => {
    let settle!: (v: unknown) => void;
    const attempt = disconnectIntent.trackConnect(new Promise((_, reject) => (settle = reject)));
    attempt.catch(() => undefined);
    const generation = disconnectIntent.disconnectGeneration();
    let stopped = false;
    const request = disconnectIntent.requestDisconnect().then(() => (stopped = true));
    await Promise.resolve();
    expect(stopped).toBe(false);
    expect(disconnectIntent.isDisconnectRequested()).toBe(true);
    expect(disconnectIntent.disconnectGeneration()).toBe(generation + 1);
    settle(new Error('refused'));
    await request;
    expect(stopped).toBe(true);
    disconnectIntent.clearDisconnectRequest();
    expect(disconnectIntent.isDisconnectRequested()).toBe(false);
  });
});

describe('VPN page rules', () => {
  it.each([
    ['Connected', 'connected'],
    ['Connecting', 'connecting'],
    ['Disconnecting', 'connecting'],
    [{ Error: { message: 'x' } }, 'error'],
    [{ Error: { message: '' } }, 'disconnected'],
    ['Disconnected', 'disconnected'],
  ] as const)('%j shows as %s', (answer, shown) => {
    expect(displayedState(parseVPNStatus(answer))).toBe(shown);
  });

  it.each([
    [null, 179, { key: 'vpn.diagnostics.secondsAgo', values: { seconds: 179 }, tone: 'good' }],
    [null, 180, { key: 'vpn.diagnostics.minutesAgo', values: { minutes: 3 }, tone: 'warn' }],
    [null, -1, { key: 'vpn.diagnostics.never' }],
    [null, undefined, { key: 'vpn.diagnostics.unknown' }],
    ['', 10, { key: 'vpn.diagnostics.noData' }],
    ['Tunnel is not running', 10, { key: 'vpn.diagnostics.unreadable', values: { reason: 'Tunnel is not running' } }],
  ] as const)('handshake with failure %j and age %j', (failure, age, line) => {
    expect(handshakeLine(failure, age)).toEqual(line);
  });

  it.each([
    [0, 'en', '0 B'],
    [1023, 'en', '1023 B'],
    [2048, 'en', '2.0 KB'],
    [2048, 'ru', '2,0 KB'],
    [1_572_864, 'en', '1.5 MB'],
    [1_572_864, 'ru', '1,5 MB'],
  ])('%i bytes read in %s %s', (bytes, language, shown) => expect(formatTraffic(bytes, language)).toBe(shown));

  it('splits routes at commas and falls back for address and server', () => {
    expect(routesOf(['10.1.0.0/24, 10.2.0.5', '10.3.0.0/16'])).toEqual(['10.1.0.0/24', '10.2.0.5', '10.3.0.0/16']);
    expect(routesOf('10.0.0.0/8')).toEqual([]);
    expect(addressOf(null)).toBe('—');
    expect(serverOf({ server_endpoint: 'hub:51820' }, { endpoint: '' })).toBe('hub:51820');
    expect(serverOf({ server_endpoint: 'hub:51820' }, { endpoint: '1.2.3.4:51820' })).toBe('1.2.3.4:51820');
  });

  it('recognises a connected status answer in every form', () => {
    expect(['Connected', { Connected: null }, { status: 'connected' }].map(answersConnected)).toEqual([true, true, true]);
    expect(['Disconnected', { status: 'error' }, null].map(answersConnected)).toEqual([false, false, false]);
  });
});
