import { afterEach, describe, expect, it, vi } from 'vitest';
import { CameraSession, type SessionState, type TransportHandlers } from './cameraSession';
import { firstAttemptOrder, transportOrder, type LiveTransport } from './stageRules';

afterEach(() => vi.useRealTimers());

/** A session whose transports answer as the script says: 'ok' connects, any other text fails with it. */
function harness(host: string, preference: LiveTransport | null, script: (transport: LiveTransport, background: boolean) => string, answerMs = 100) {
  vi.useFakeTimers();
  const started: string[] = [];
  const stored: string[] = [];
  const live: string[] = [];
  const handlers = new Map<string, TransportHandlers>();
  let state: SessionState = { transport: null, status: 'connecting', errors: [] };
  const order = transportOrder(host);
  const session = new CameraSession({
    order,
    firstOrder: firstAttemptOrder(order, preference),
    connect: (transport, background, handler) => {
      started.push(`${Math.round(Date.now() / 1000)}s ${transport}${background ? ' (bg)' : ''}`);
      handlers.set(transport, handler);
      const answer = script(transport, background);
      setTimeout(() => (answer === 'ok' ? handler.onReady() : handler.onFailure(answer)), answerMs);
      return () => undefined;
    },
    onLive: (transport, background) => live.push(`${transport}${background ? ' (bg)' : ''}`),
    storePreference: (transport) => stored.push(transport),
    onState: (next) => (state = next),
    now: () => Date.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
  });
  vi.setSystemTime(0);
  session.start();
  return { session, started, stored, live, handlers, state: () => state };
}

describe('camera session', () => {
  it('falls back to MJPEG with the errors and retries in the background at 10, 20, 40, 60, 60 s', () => {
    const run = harness('192.168.1.20', null, (transport) => (transport === 'webrtc' ? 'HTTP 500' : 'MSE WebSocket closed: 1006'), 0);
    vi.advanceTimersByTime(300);
    expect(run.state()).toEqual({ transport: 'mjpeg', status: 'playing', errors: ['webrtc: HTTP 500', 'mse: MSE WebSocket closed: 1006'] });
    vi.advanceTimersByTime(300_000);
    const firstTries = run.started.filter((line) => line.endsWith('webrtc (bg)')).map((line) => Number.parseInt(line, 10));
    expect(firstTries.slice(0, 6)).toEqual([10, 30, 70, 130, 190, 250]);
    expect(run.stored).toEqual([]);
    run.session.framesFailed('3 frame errors');
    expect(run.state()).toMatchObject({ status: 'failed', errors: ['webrtc: HTTP 500', 'mse: MSE WebSocket closed: 1006', 'mjpeg: 3 frame errors'] });
  });

  it('starts from the stored preference and never tries WebRTC in the VPN range', () => {
    expect(harness('192.168.1.20', 'mse', () => 'ok').started).toEqual(['0s mse']);
    const vpn = harness('100.90.1.2', 'webrtc', () => 'ok');
    vi.advanceTimersByTime(200);
    expect(vpn.started).toEqual(['0s mse']);
    expect(vpn.stored).toEqual(['mse']);
    expect(vpn.state()).toEqual({ transport: 'mse', status: 'playing', errors: [] });
  });

  it('lets a background transport replace MJPEG and falls back again when it drops', () => {
    let mseUp = false;
    const run = harness('100.90.1.2', null, (_transport, background) => (background && mseUp ? 'ok' : 'MSE timeout'));
    vi.advanceTimersByTime(200);
    expect(run.state().transport).toBe('mjpeg');
    mseUp = true;
    vi.advanceTimersByTime(10_200);
    expect(run.live).toEqual(['mse (bg)']);
    expect(run.stored).toEqual(['mse']);
    expect(run.state()).toEqual({ transport: 'mse', status: 'playing', errors: [] });
    // A connection that lasted over a minute resets the backoff: the next retry comes after 10 s again.
    vi.advanceTimersByTime(61_000);
    mseUp = false;
    run.handlers.get('mse')!.onFailure('MSE stalled');
    expect(run.state()).toMatchObject({ transport: 'mjpeg', errors: ['mse: MSE stalled'] });
    const before = run.started.length;
    vi.advanceTimersByTime(10_000);
    expect(run.started.slice(before)).toEqual([expect.stringMatching(/ mse \(bg\)$/)]);
  });

  it('ignores transport answers after closing', () => {
    const run = harness('192.168.1.20', null, () => 'ok');
    run.session.close();
    vi.advanceTimersByTime(500);
    expect(run.state().status).toBe('connecting');
    expect(run.stored).toEqual([]);
  });
});
