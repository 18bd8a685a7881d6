// Runs the hub fake for tests in other languages: prints one JSON line
// {hub, storage, control, ca} once listening, then serves until ended.
// The control server (plain HTTP on 127.0.0.1) reads and flips the fake:
//   GET  /log                      the request log
//   POST /storage-mode {mode}      normal | forbid-midway | ok-partial | slow
//   POST /library/hold {sha256}    the library already holds this file
//   GET  /library                  the library's files
//   POST /script {route, status, body, endless}  the next answer of register or finalize, verbatim (endless: the body repeated without end)
//   POST /tokens {token}           one more bearer token the API accepts
//   POST /vpn/config {config}      the VPN configuration answer's members (client_ip is added)
//   POST /vpn/script {route, status, body, stallMs, held}  the next answer of register or config
//   POST /vpn/release {route}      sends the held answer of the route (drops an untaken one)
//   POST /vpn/key-mismatch {on}    registrations answer 409 PUBLIC_KEY_MISMATCH
//   POST /vpn/wg {ns, iface}       registered keys become peers of this wireguard-go interface
//   GET  /vpn/devices              the registered devices
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sendJson } from './http.ts';
import type { LibraryRoute } from './library.ts';
import type { VpnRoute } from './vpn.ts';
import { startHub } from './server.ts';
import type { StorageMode } from './storage.ts';

const dir = mkdtempSync(join(tmpdir(), 'kelvora-hub-fake-'));
const hub = await startHub(dir);

async function body(request: IncomingMessage): Promise<Record<string, unknown>> {
  const pieces: Buffer[] = [];
  for await (const piece of request) pieces.push(piece as Buffer);
  return JSON.parse(Buffer.concat(pieces).toString('utf8') || '{}');
}

async function control(request: IncomingMessage, response: ServerResponse): Promise<void> {
  const key = `${request.method} ${request.url}`;
  if (key === 'GET /log') return sendJson(response, 200, hub.log);
  if (key === 'GET /library') return sendJson(response, 200, Object.fromEntries(hub.library.files));
  if (key === 'GET /vpn/devices') return sendJson(response, 200, [...hub.vpn.devices.values()]);
  const input = await body(request);
  if (key === 'POST /storage-mode') hub.storage.mode = input.mode as StorageMode;
  else if (key === 'POST /library/hold') hub.library.hold(String(input.sha256));
  else if (key === 'POST /script')
    hub.library.scripted.set(input.route as LibraryRoute, { status: Number(input.status), body: String(input.body), endless: Boolean(input.endless) });
  else if (key === 'POST /tokens') hub.auth.tokens.add(String(input.token));
  else if (key === 'POST /vpn/config') hub.vpn.config = input.config as Record<string, unknown>;
  else if (key === 'POST /vpn/script')
    hub.vpn.scripted.set(input.route as VpnRoute, {
      status: Number(input.status),
      body: String(input.body),
      stallMs: Number(input.stallMs ?? 0),
      held: Boolean(input.held),
    });
  else if (key === 'POST /vpn/release') hub.vpn.scripted.release(input.route as VpnRoute);
  else if (key === 'POST /vpn/key-mismatch') hub.vpn.keyMismatch = Boolean(input.on);
  else if (key === 'POST /vpn/wg') hub.vpn.wg = { ns: String(input.ns), iface: String(input.iface) };
  else return sendJson(response, 404, { error: 'unknown control' });
  sendJson(response, 200, {});
}

const controlServer = createServer((request, response) => {
  control(request, response).catch((error: Error) => sendJson(response, 500, { error: error.message }));
});
await new Promise<void>((resolve) => controlServer.listen(0, '127.0.0.1', resolve));

const stop = async () => {
  controlServer.closeAllConnections();
  controlServer.close();
  await hub.close();
  rmSync(dir, { recursive: true, force: true });
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);

const controlOrigin = `http://127.0.0.1:${(controlServer.address() as AddressInfo).port}`;
process.stdout.write(`${JSON.stringify({ hub: hub.origin, storage: hub.storageOrigin, control: controlOrigin, ca: hub.caFile })}\n`);
