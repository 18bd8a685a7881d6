// The hub's devices and VPN: `/register` records a device's WireGuard public
// key under its MAC address, `/api/v1/vpn/my-config` answers the VPN
// configuration of a registered MAC (404 for an unknown one). Switches:
// the configuration's shape (routes as array, text or absent, any MTU),
// a key-mismatch refusal (409), scripted answers (malformed, 5xx, stalls),
// and a wireguard-go server that receives each registered key as a peer, so
// a handshake works only after registration.
import { execFileSync } from 'node:child_process';
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { Auth } from './auth.ts';
import { type LogEntry, readJson, type Routes, Scripts, sendJson } from './http.ts';

export interface Device {
  device_name: string;
  mac_address: string;
  public_key: string;
}

// Where registered keys become peers: `ip netns exec <ns> wg set <iface> peer <key> allowed-ips <ip>/32`.
export interface WgServer {
  ns: string;
  iface: string;
}

export type VpnRoute = 'register' | 'config';

export class Vpn {
  readonly devices = new Map<string, Device>();
  readonly scripted = new Scripts<VpnRoute>();
  // The configuration answer's members besides `client_ip`; tests replace it whole.
  config: Record<string, unknown> = {
    server_public_key: 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=',
    server_endpoint: '127.0.0.1:51820',
    allowed_ips: ['10.99.0.0/24'],
    mtu: 1420,
  };
  // Refuse registrations with 409 PUBLIC_KEY_MISMATCH.
  keyMismatch = false;
  wg: WgServer | undefined;
  private readonly addresses = new Map<string, string>();

  constructor(private readonly auth: Auth) {}

  mount(routes: Routes): void {
    routes.add('POST', /^\/register$/, (request, response, _match, entry) => this.register(request, response, entry));
    routes.add('GET', /^\/api\/v1\/vpn\/my-config$/, (request, response) => this.myConfig(request, response));
  }

  // The device's address inside the tunnel: 10.99.0.2, .3, … in order of first registration.
  private addressOf(mac: string): string {
    let address = this.addresses.get(mac);
    if (!address) {
      address = `10.99.0.${this.addresses.size + 2}`;
      this.addresses.set(mac, address);
    }
    return address;
  }

  private async register(request: IncomingMessage, response: ServerResponse, entry: LogEntry): Promise<void> {
    const body = (await readJson(request, entry)) as Record<string, unknown> | undefined;
    if (!this.auth.authorized(request, response) || this.scripted.answer('register', response)) return;
    const text = (key: string) => (typeof body?.[key] === 'string' ? (body[key] as string) : undefined);
    const [name, mac, key] = [text('device_name'), text('mac_address'), text('public_key')];
    if (!name || !mac || !key || !/^[A-Za-z0-9+/]{43}=$/.test(key)) return sendJson(response, 422, { detail: 'invalid device' });
    if (this.keyMismatch) return sendJson(response, 409, { detail: 'PUBLIC_KEY_MISMATCH' });
    const previous = this.devices.get(mac);
    if (this.wg && previous && previous.public_key !== key) this.wgSet(['peer', previous.public_key, 'remove']);
    this.devices.set(mac, { device_name: name, mac_address: mac, public_key: key });
    const address = this.addressOf(mac);
    if (this.wg) this.wgSet(['peer', key, 'allowed-ips', `${address}/32`]);
    sendJson(response, 200, { success: true, device_id: `dev-${this.addresses.size}`, client_ip: `${address}/24` });
  }

  private wgSet(args: string[]): void {
    const { ns, iface } = this.wg as WgServer;
    execFileSync('ip', ['netns', 'exec', ns, 'wg', 'set', iface, ...args], { stdio: 'ignore', timeout: 10_000 });
  }

  private myConfig(request: IncomingMessage, response: ServerResponse): void {
    if (!this.auth.authorized(request, response) || this.scripted.answer('config', response)) return;
    const mac = new URL(request.url ?? '/', 'https://fake.invalid').searchParams.get('mac_address') ?? '';
    if (!this.devices.has(mac)) return sendJson(response, 404, { detail: 'Device not found' });
    sendJson(response, 200, { ...this.config, client_ip: `${this.addressOf(mac)}/24` });
  }
}
