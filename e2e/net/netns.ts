// Network namespaces for end-to-end tests (root): a pair joined by a veth
// (10.213.0.1 in `a`, 10.213.0.2 in `b`, loopback up in both), TCP relays
// between a namespace and the test's own, and a wireguard-go peer.
// Everything is removed again by `close()`.
import { type ChildProcess, execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const vethA = '10.213.0.1';
export const vethB = '10.213.0.2';

// Why namespaces cannot be made here, if they cannot.
export function netnsUnavailable(): string | undefined {
  if (process.getuid?.() !== 0) return 'needs root for network namespaces';
  if (!existsSync('/dev/net/tun')) return '/dev/net/tun is missing';
  return undefined;
}

export function run(argv: string[], input?: string): string {
  return execFileSync(argv[0], argv.slice(1), { input, encoding: 'utf8', timeout: 30_000, stdio: ['pipe', 'pipe', 'pipe'] });
}

export interface NetnsPair {
  a: string;
  b: string;
  // Runs argv inside `ns`; throws when it fails.
  exec(ns: string, argv: string[], input?: string): string;
  // A name unique to this pair, at most 15 characters (interfaces).
  unique(stem: string): string;
  close(): void;
}

let pairs = 0;

export function netnsPair(): NetnsPair {
  const tag = `${process.pid}e${pairs++}`;
  const [a, b] = [`kve2e-${tag}-a`, `kve2e-${tag}-b`];
  const unique = (stem: string) => `${stem}${tag}`.slice(0, 15);
  const close = () => {
    for (const ns of [a, b]) {
      try {
        run(['ip', 'netns', 'del', ns]);
      } catch {
        // not made
      }
    }
  };
  try {
    run(['ip', 'netns', 'add', a]);
    run(['ip', 'netns', 'add', b]);
    run(['ip', '-n', a, 'link', 'add', unique('va'), 'type', 'veth', 'peer', 'name', unique('vb'), 'netns', b]);
    run(['ip', '-n', a, 'addr', 'add', `${vethA}/24`, 'dev', unique('va')]);
    run(['ip', '-n', b, 'addr', 'add', `${vethB}/24`, 'dev', unique('vb')]);
    for (const [ns, link] of [
      [a, unique('va')],
      [b, unique('vb')],
      [a, 'lo'],
      [b, 'lo'],
    ])
      run(['ip', '-n', ns, 'link', 'set', link, 'up']);
  } catch (error) {
    close();
    throw error;
  }
  return { a, b, exec: (ns, argv, input) => run(['ip', 'netns', 'exec', ns, ...argv], input), unique, close };
}

export interface Relay {
  // The port it accepts on, on its address in its namespace.
  port: number;
  close(): void;
}

const relayScript = join(import.meta.dirname, 'netns-relay.cjs');
const netnsFile = (ns: string | undefined) => (ns ? `/run/netns/${ns}` : `/proc/${process.pid}/ns/net`);

// Accepts on `address`:`listenPort` (0: any) in namespace `from` and carries
// each connection to 127.0.0.1:`port` in namespace `to`; undefined is the
// test's own namespace.
export async function relay(from: string | undefined, to: string | undefined, port: number, listenPort = 0, address = '127.0.0.1'): Promise<Relay> {
  const argv = [process.execPath, relayScript, 'listen', String(listenPort), netnsFile(to), String(port), address];
  const child: ChildProcess = from
    ? spawn('ip', ['netns', 'exec', from, ...argv], { stdio: ['ignore', 'pipe', 'inherit'] })
    : spawn(argv[0], argv.slice(1), { stdio: ['ignore', 'pipe', 'inherit'] });
  const line = await new Promise<string>((resolve, reject) => {
    child.stdout?.setEncoding('utf8').once('data', (chunk: string) => resolve(chunk.trim()));
    child.once('exit', (code) => reject(new Error(`the relay ended (${code})`)));
  });
  return { port: Number(line), close: () => child.kill('SIGTERM') };
}

export interface WgKeys {
  privateKey: string;
  publicKey: string;
}

export function wgKeys(): WgKeys {
  const privateKey = run(['wg', 'genkey']).trim();
  return { privateKey, publicKey: run(['wg', 'pubkey'], `${privateKey}\n`).trim() };
}

export interface WireguardGo {
  iface: string;
  close(): void;
}

// A wireguard-go interface in `ns` with address `address`, listening on
// `listenPort`, that knows one placeholder peer until others are added.
export async function wireguardGo(pair: NetnsPair, ns: string, keys: WgKeys, listenPort: number, address: string): Promise<WireguardGo> {
  const iface = pair.unique('kvw');
  const child = spawn('ip', ['netns', 'exec', ns, 'wireguard-go', '-f', iface], { stdio: 'ignore' });
  const close = () => child.kill('SIGTERM');
  try {
    const deadline = Date.now() + 60_000;
    while (!existsSync(`/var/run/wireguard/${iface}.sock`)) {
      if (Date.now() > deadline) throw new Error('wireguard-go did not start');
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const placeholder = wgKeys().publicKey;
    const keyDir = mkdtempSync(join(tmpdir(), 'kelvora-e2e-wg-'));
    try {
      writeFileSync(join(keyDir, 'key'), `${keys.privateKey}\n`, { mode: 0o600 });
      pair.exec(ns, ['wg', 'set', iface, 'private-key', join(keyDir, 'key'), 'listen-port', String(listenPort), 'peer', placeholder, 'allowed-ips', '10.99.0.250/32']);
    } finally {
      rmSync(keyDir, { recursive: true, force: true });
    }
    pair.exec(ns, ['ip', 'addr', 'add', address, 'dev', iface]);
    pair.exec(ns, ['ip', 'link', 'set', iface, 'mtu', '1420', 'up']);
  } catch (error) {
    close();
    throw error;
  }
  return { iface, close };
}
