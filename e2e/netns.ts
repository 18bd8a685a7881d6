// End-to-end tests that need network namespaces (root): a test file creates
// its namespaces, then runs itself again inside the client one with its own
// Xvfb and D-Bus session (abstract sockets do not cross namespaces), so the
// application's interfaces, routes and addresses stay out of this machine.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';

const LAB_VARIABLE = 'KELVORA_E2E_NETNS_LAB';

export const sh = (...argv: string[]) => execFileSync(argv[0], argv.slice(1), { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();

/** Why the namespace tests cannot run here, or null. */
export function labUnavailable(tools: string[]): string | null {
  if (process.getuid?.() !== 0) return 'needs root';
  if (!existsSync('/dev/net/tun')) return 'no TUN device';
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
    ['netns', 'exec', ns, 'xvfb-run', '-a', '-s', '-screen 0 1920x1080x24', 'dbus-run-session', '--',
      process.execPath, '--import', 'tsx', '--test', '--test-timeout=300000', file],
    { env, encoding: 'utf8', maxBuffer: 64 << 20, timeout: 360_000 },
  );
  process.stdout.write(`${inner.stdout ?? ''}${inner.stderr ?? ''}`);
  assert.equal(inner.status, 0);
  // The inner run must have run its tests, not merely ended well.
  assert.match(inner.stdout ?? '', new RegExp(`^# pass ${tests}$`, 'm'));
  assert.match(inner.stdout ?? '', /^# fail 0$/m);
}
