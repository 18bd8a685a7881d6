import { describe, expect, it } from 'vitest';
import { runChecks, summarise, type DiagnosticsDeps } from './diagnostics';

const t = ((key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key)) as never;
const local = { source: 'local' as const, host: '10.0.0.5', port: null, credentials: null };
const hub = { source: 'cloud' as const, host: '100.64.0.9', port: null, credentials: null };
const timeout = () => Object.assign(new Error('aborted'), { name: 'AbortError' });

function deps(over: Partial<DiagnosticsDeps> & { root?: number; state?: string; port?: number | null } = {}): DiagnosticsDeps {
  const port = over.port === undefined ? 7125 : over.port;
  return {
    vpnConnected: async () => true,
    now: () => 0,
    resolveEndpoint: async () => (port === null ? null : { baseUrl: `http://h:${port}`, port, headers: {} }),
    fetch: async (url) => {
      if (url.endsWith('/server/info')) return new Response(JSON.stringify({ result: { moonraker_version: 'v0.9', klippy_state: 'ready' } }));
      if (url.endsWith('/printer/info'))
        return new Response(JSON.stringify({ result: { state: over.state ?? 'ready', state_message: over.state === 'shutdown' ? 'MCU lost' : '' } }));
      return new Response('', { status: over.root ?? 200, statusText: over.root === 404 ? 'Not Found' : 'OK' });
    },
    ...over,
  };
}

const run = async (target: typeof local | typeof hub, d: DiagnosticsDeps) => {
  const checks = await runChecks(target, d, t, () => undefined);
  return { statuses: checks.map((check) => check.status), checks, ...summarise(checks) };
};

describe('printer diagnostics', () => {
  it('passes a healthy local printer without the VPN check', async () => {
    const result = await run(local, deps());
    expect(result.statuses).toEqual(['skip', 'pass', 'pass', 'pass', 'pass']);
    expect(result.summary).toEqual({ passed: 4, failed: 0, warnings: 0, total: 4 });
    expect(result.overallStatus).toBe('healthy');
  });

  it('skips everything after a VPN that is down', async () => {
    const result = await run(hub, deps({ vpnConnected: async () => false }));
    expect(result.statuses).toEqual(['fail', 'skip', 'skip', 'skip', 'skip']);
    expect(result.summary.total).toBe(1);
    expect(result.overallStatus).toBe('degraded');
  });

  it('warns for a hub printer on the service port and a 404 root', async () => {
    const result = await run(hub, deps({ root: 404 }));
    expect(result.statuses).toEqual(['pass', 'pass', 'warn', 'warn', 'pass']);
    expect(result.checks[3]!.message).toContain('diagnostics.messages.viaServicePort');
    expect(result.checks[2]!.message).toContain('"status":404');
  });

  it('fails a shut-down Klipper with its message', async () => {
    const result = await run(local, deps({ state: 'shutdown' }));
    expect(result.checks[4]).toMatchObject({ status: 'fail', details: 'MCU lost' });
  });

  it('is critical when the printer does not answer', async () => {
    const result = await run(local, deps({ port: null, fetch: async () => Promise.reject(timeout()) }));
    expect(result.statuses).toEqual(['skip', 'fail', 'fail', 'fail', 'skip']);
    expect(result.checks[1]!.message).toContain('connectTimeout');
    expect(result.overallStatus).toBe('critical');
  });
});
