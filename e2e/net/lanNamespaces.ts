// Two network namespaces for the LAN tests: the application's (10.77.0.1/24),
// where the test process, the window, Xvfb and the bus run, and a peer one
// over a veth pair with fake printers at .5, .9 and .12. `runInside` starts a
// script again inside the application's namespace with its own Xvfb and bus.
import { execFileSync, spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

export const LAN_PRINTERS = ['10.77.0.5', '10.77.0.9', '10.77.0.12'];
export const CONTROL_VARIABLE = 'KELVORA_FLEET_LAN_CONTROL';

export interface Lan {
  appNs: string;
  /** The fake printers' control server, reachable from the application's namespace. */
  control: string;
}

const ip = (...args: string[]) => execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'inherit'] });

/** Sets up the namespaces with `printers` (fake printer options) in the peer one, runs `body`, and removes everything. */
export async function withLan(printers: object[], body: (lan: Lan) => Promise<void>): Promise<void> {
  const id = process.pid % 100_000;
  const [appNs, peerNs, appIf, peerIf] = [`kfa${id}`, `kfp${id}`, `kfa${id}v`, `kfp${id}v`];
  ip('netns', 'add', appNs);
  ip('netns', 'add', peerNs);
  let stopFakes = () => {};
  try {
    ip('link', 'add', appIf, 'netns', appNs, 'type', 'veth', 'peer', 'name', peerIf, 'netns', peerNs);
    ip('-n', appNs, 'addr', 'add', '10.77.0.1/24', 'dev', appIf);
    for (const host of LAN_PRINTERS) ip('-n', peerNs, 'addr', 'add', `${host}/24`, 'dev', peerIf);
    for (const [ns, dev] of [
      [appNs, appIf],
      [peerNs, peerIf],
      [appNs, 'lo'],
      [peerNs, 'lo'],
    ])
      ip('-n', ns!, 'link', 'set', dev!, 'up');
    const fakes = spawn('ip', ['netns', 'exec', peerNs, 'node', '--import', 'tsx', join(import.meta.dirname, '../../testing/peers/moonraker/main.ts'), JSON.stringify(printers)], {
      env: { ...process.env, FAKE_CONTROL_HOST: LAN_PRINTERS[0] },
      stdio: ['ignore', 'pipe', 'inherit'],
      cwd: join(import.meta.dirname, '../../testing/peers'),
    });
    stopFakes = () => fakes.kill('SIGTERM');
    const first = await new Promise<string>((resolve, reject) => {
      createInterface({ input: fakes.stdout! }).once('line', resolve);
      fakes.once('exit', (code) => reject(new Error(`the fake printers ended (${code})`)));
    });
    await body({ appNs, control: JSON.parse(first).control as string });
  } finally {
    stopFakes();
    for (const ns of [appNs, peerNs]) execFileSync('ip', ['netns', 'del', ns], { stdio: 'ignore' });
  }
}

/** Runs `node [...args]` inside the application's namespace under its own Xvfb and bus; resolves with the exit code. */
export function runInside(lan: Lan, args: string[]): Promise<number | null> {
  // Without the test runner's context variable an inner test file is a run of its own.
  const env = Object.fromEntries(Object.entries(process.env).filter(([key]) => key !== 'NODE_TEST_CONTEXT'));
  const inner = spawn(
    'ip',
    ['netns', 'exec', lan.appNs, 'xvfb-run', '-a', '-s', '-screen 0 1920x1080x24', 'dbus-run-session', '--', process.execPath, '--import', 'tsx', ...args],
    { env: { ...env, [CONTROL_VARIABLE]: lan.control }, stdio: 'inherit', cwd: import.meta.dirname },
  );
  return new Promise((resolve) => inner.once('exit', resolve));
}
