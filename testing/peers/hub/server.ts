// The hub fake: the hub API and its storage as two HTTPS servers on a
// loopback address (127.0.0.1 unless given) under a throwaway CA, one module
// per area mounted on the API.
// Tests read the shared request log and flip the areas' switches.
import { readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:https';
import type { AddressInfo } from 'node:net';
import { makeTls } from '../tls.ts';
import { Account } from './account.ts';
import { DeviceAccess } from './access.ts';
import { Auth } from './auth.ts';
import { Devices } from './devices.ts';
import { Enrollment } from './enrollment.ts';
import { type LogEntry, Routes } from './http.ts';
import { Filament } from './filament.ts';
import { PrinterProfiles } from './printerProfiles.ts';
import { PrinterBeds } from './printerBeds.ts';
import { Library } from './library.ts';
import { Production } from './production.ts';
import { Storage } from './storage.ts';
import { Vpn } from './vpn.ts';

export interface Hub {
  origin: string;
  storageOrigin: string;
  caFile: string;
  log: LogEntry[];
  auth: Auth;
  account: Account;
  library: Library;
  storage: Storage;
  vpn: Vpn;
  devices: Devices;
  production: Production;
  filament: Filament;
  printerProfiles: PrinterProfiles;
  access: DeviceAccess;
  enrollment: Enrollment;
  printerBeds: PrinterBeds;
  close(): Promise<void>;
}

async function listen(server: Server, address: string): Promise<string> {
  await new Promise<void>((resolve) => server.listen(0, address, resolve));
  return `https://${address}:${(server.address() as AddressInfo).port}`;
}

export async function startHub(tlsDir: string, address = '127.0.0.1'): Promise<Hub> {
  const tls = makeTls(tlsDir, address);
  const credentials = { key: readFileSync(tls.key), cert: readFileSync(tls.cert) };
  const log: LogEntry[] = [];
  const auth = new Auth();
  const storage = new Storage(log);
  const library = new Library(auth, storage);
  const api = new Routes('hub', log);
  library.mount(api);
  const vpn = new Vpn(auth);
  vpn.mount(api);
  const account = new Account(auth);
  account.mount(api);
  const devices = new Devices(auth);
  devices.mount(api);
  const production = new Production(auth);
  production.mount(api);
  devices.onModelChanged = (deviceId, modelKey) => {
    const device = production.devices.get(deviceId);
    if (device) device.printer_model_key = typeof modelKey === 'string' ? modelKey : null;
  };
  const filament = new Filament(auth);
  filament.mount(api);
  const printerProfiles = new PrinterProfiles(auth);
  printerProfiles.mount(api);
  const access = new DeviceAccess(auth);
  access.mount(api);
  const enrollment = new Enrollment(auth, devices);
  enrollment.mount(api);
  const printerBeds = new PrinterBeds(auth);
  printerBeds.mount(api);

  const apiServer = createServer(credentials, api.listener);
  const storageServer = createServer(credentials, storage.routes.listener);
  // Idle connections outlive the clients' own keep-alive, so a client never
  // sends on a socket the fake is closing (a reset under a loaded machine).
  for (const server of [apiServer, storageServer]) server.keepAliveTimeout = 60_000;
  const origin = await listen(apiServer, address);
  storage.origin = await listen(storageServer, address);
  const close = (server: Server) =>
    new Promise<void>((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    });
  return {
    origin,
    storageOrigin: storage.origin,
    caFile: tls.caFile,
    log,
    auth,
    account,
    library,
    storage,
    vpn,
    devices,
    production,
    filament,
    printerProfiles,
    access,
    enrollment,
    printerBeds,
    close: async () => {
      await Promise.all([close(apiServer), close(storageServer)]);
    },
  };
}
