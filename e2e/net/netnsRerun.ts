// End-to-end tests whose whole run happens inside a network namespace
// (root): the test file makes its namespaces, then runs itself again inside
// one of them with its own Xvfb and D-Bus session (abstract sockets do not
// cross namespaces), so the window, its driver, the fakes and the
// application's interfaces, routes and addresses all stay in there.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { after, before } from 'node:test';
import { netnsUnavailable, run } from './netns.ts';

const LAB_VARIABLE = 'KELVORA_E2E_NETNS_LAB';

/** Why the namespace run cannot happen here, or null. */
export function labUnavailable(tools: string[]): string | null {
  const reason = netnsUnavailable();
  if (reason) return reason;
  for (const tool of ['ip', 'xvfb-run', 'dbus-run-session', ...tools]) {
    if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) return `no ${tool}`;
  }
  return null;
}

/** The lab the outer run handed over, when this is the inner run. */
export function insideLab<Lab>(): Lab | undefined {
  const text = process.env[LAB_VARIABLE];
  return text ? (JSON.parse(text) as Lab) : undefined;
}

/** Runs `file` again inside namespace `ns` and asserts that its one test passed. */
export function runInside(ns: string, file: string, lab: unknown, tests = 1): void {
  const env: NodeJS.ProcessEnv = { ...process.env, [LAB_VARIABLE]: JSON.stringify(lab) };
  // A nested test run would not run its file.
  delete env.NODE_TEST_CONTEXT;
  const inner = spawnSync(
    'ip',
    ['netns', 'exec', ns, 'xvfb-run', '-a', '-s', '-screen 0 1920x1080x24', 'dbus-run-session', '--', process.execPath, '--import', 'tsx', '--test', '--test-timeout=300000', file],
    { env, encoding: 'utf8', maxBuffer: 64 << 20, timeout: 360_000 },
  );
  process.stdout.write(`${inner.stdout ?? ''}${inner.stderr ?? ''}`);
  assert.equal(inner.status, 0);
  // The inner run must have run its tests, not merely ended well.
  assert.match(inner.stdout ?? '', new RegExp(`^# pass ${tests}$`, 'm'));
  assert.match(inner.stdout ?? '', /^# fail 0$/m);
}

/**
 * A namespace named `<prefix>-<random>`, made before the suite's tests and removed after, whose `lo`
 * also carries `host`: a printer address that is not loopback. Call inside a `describe`.
 */
export function namespaceWithHost(prefix: string, host: string): { ns: string } {
  const lab = { ns: `${prefix}-${randomBytes(3).toString('hex')}` };
  before(() => {
    run(['ip', 'netns', 'add', lab.ns]);
    run(['ip', '-n', lab.ns, 'link', 'set', 'lo', 'up']);
    run(['ip', '-n', lab.ns, 'addr', 'add', `${host}/32`, 'dev', 'lo']);
  });
  after(() => void spawnSync('ip', ['netns', 'del', lab.ns]));
  return lab;
}
