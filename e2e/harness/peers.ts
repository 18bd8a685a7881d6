// Real peers for the plugin tests, all on loopback or in the application's
// temporary HOME: HTTP and HTTPS servers (the latter under a throwaway CA),
// a minisign signer for update packages, a desktop URL handler that
// records what the system opener hands it, and the sign-in provider fake.
import { generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { startHub, type Hub } from '../../testing/peers/hub/server.ts';
import { startIdp, type Idp } from '../../testing/peers/idp/idp.ts';
import type { Tls } from '../../testing/peers/tls.ts';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';

export type Handler = (request: IncomingMessage, response: ServerResponse) => void;

export interface Peer {
  origin: string;
  close(): Promise<void>;
}

async function serve(server: Server, scheme: string): Promise<Peer> {
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `${scheme}://127.0.0.1:${port}`,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

export function httpPeer(handler: Handler): Promise<Peer> {
  return serve(createHttpServer(handler), 'http');
}

export { makeTls, type Tls } from '../../testing/peers/tls.ts';

// The application's sign-in client id, as the identity-provider fake must know it.
const CLIENT_ID = 'Qm7TzRw2Lp9XcVb4Nh6Kd8Fs3Jy5Gt1Ua0Ee2Oxz';

/** The identity-provider fake serving with the test certificate, knowing the user "ann". */
export async function startSignInIdp(tls: Tls): Promise<Idp> {
  const idp = await startIdp({ clientId: CLIENT_ID, key: readFileSync(tls.key), cert: readFileSync(tls.cert), ca: readFileSync(tls.caFile) });
  idp.users.set('ann', { username: 'ann', password: 'pw-ann-Secret1', email: 'ann@example.com', name: 'Ann' });
  return idp;
}

export interface SignInFakes {
  hub: Hub;
  idp: Idp;
  /** The application's environment pointing at both. */
  env: Record<string, string>;
  close(): Promise<void>;
}

/** The hub and identity-provider fakes under one test CA in `dir`; the hub trusts the provider's tokens. */
export async function startSignInFakes(dir: string): Promise<SignInFakes> {
  const hub = await startHub(dir);
  const idp = await startSignInIdp({ key: join(dir, 'server.key'), cert: join(dir, 'server.pem'), caFile: hub.caFile });
  hub.auth.verify = (token) => idp.isAccessToken(token);
  return {
    hub,
    idp,
    env: { KELVORA_TEST_HOSTS: `hub=${hub.origin};id=${idp.origin};ca=${hub.caFile}` },
    close: async () => {
      await idp.close();
      await hub.close();
    },
  };
}

export function httpsPeer(tls: Tls, handler: Handler): Promise<Peer> {
  const server = createHttpsServer({ key: readFileSync(tls.key), cert: readFileSync(tls.cert) }, handler);
  return serve(server as unknown as Server, 'https');
}

export interface Signer {
  // Base64 of the minisign public-key file, as the build setting holds it.
  publicKey: string;
  // Base64 of the minisign signature file of `data` (the legacy "Ed" form).
  sign(data: Buffer): string;
}

export function minisignSigner(): Signer {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x as string, 'base64url');
  const keyId = randomBytes(8);
  const keyFile = `untrusted comment: minisign public key\n${Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64')}\n`;
  return {
    publicKey: Buffer.from(keyFile).toString('base64'),
    sign(data) {
      const signature = sign(null, data, privateKey);
      const trusted = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:KelvoraHub.AppImage`;
      const global = sign(null, Buffer.concat([signature, Buffer.from(trusted)]), privateKey);
      const text =
        'untrusted comment: signature from the e2e key\n' +
        `${Buffer.concat([Buffer.from('Ed'), keyId, signature]).toString('base64')}\n` +
        `trusted comment: ${trusted}\n${global.toString('base64')}\n`;
      return Buffer.from(text).toString('base64');
    },
  };
}

// Makes a script the desktop's handler of the given MIME types in `home`
// (XDG data and config below it, as the harness sets them); each argument
// it is started with is appended as a line to `record`.
function installHandler(home: string, record: string, name: string, types: string[]): void {
  const applications = join(home, 'data/applications');
  mkdirSync(applications, { recursive: true });
  mkdirSync(join(home, 'config'), { recursive: true });
  const script = join(home, `${name}.sh`);
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    join(applications, `${name}.desktop`),
    `[Desktop Entry]\nType=Application\nName=${name}\nNoDisplay=true\n` + `Exec=${script} %u\nMimeType=${types.map((type) => `${type};`).join('')}\n`,
  );
  writeFileSync(join(home, 'config/mimeapps.list'), `[Default Applications]\n${types.map((type) => `${type}=${name}.desktop\n`).join('')}`);
}

// The desktop's handler of http and https links.
export function installUrlHandler(home: string, record: string): void {
  installHandler(home, record, 'kelvora-e2e-links', ['x-scheme-handler/http', 'x-scheme-handler/https']);
}

// One desktop handler of links and folders (the browser and the file manager).
export function installLinkAndFolderHandler(home: string, record: string): void {
  installHandler(home, record, 'kelvora-e2e-open', ['x-scheme-handler/http', 'x-scheme-handler/https', 'inode/directory']);
}

// The desktop's PDF viewer.
export function installPdfViewer(home: string, record: string): void {
  installHandler(home, record, 'kelvora-e2e-pdf', ['application/pdf']);
}
