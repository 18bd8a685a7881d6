// The Bambu commands as the screens call them. Each wrapper asks its gate
// first: a closed gate answers locally and sends nothing (a list is empty,
// the connect status is "unsupported", everything else rejects with
// "unsupported").
import { invoke as ipcInvoke, listen as ipcListen, type UnlistenFn } from '../../../framework';
import { VENDOR_HELP_ORIGIN } from '../../hub/config';
import { currentGates, type Gates } from './gates';
import type { ConnectStatus, ControlCommand, ControlFields, DiscoverDto, PrinterDto, ProbeDto, SeenDto } from './types';

export const UNSUPPORTED = 'unsupported';

export interface Transport {
  invoke: <T>(command: string, args?: Record<string, unknown>) => Promise<T>;
  listen: <T>(event: string, handler: (event: { payload: T }) => void) => Promise<UnlistenFn>;
}

export interface BambuApi {
  connectStatus(): Promise<ConnectStatus>;
  discover(): Promise<DiscoverDto>;
  list(): Promise<PrinterDto[]>;
  onPresence(callback: (seen: SeenDto[]) => void): Promise<UnlistenFn>;
  addSend(serial: string, name?: string): Promise<PrinterDto>;
  rename(id: string, name: string): Promise<PrinterDto>;
  remove(id: string): Promise<void>;
  connectSend(path: string): Promise<void>;
  probe(host: string): Promise<ProbeDto>;
  addControl(fields: ControlFields): Promise<PrinterDto>;
  updateCode(id: string, code: string): Promise<PrinterDto>;
  command(id: string, command: ControlCommand): Promise<void>;
}

const defaultTransport: Transport = {
  invoke: (command, args) => ipcInvoke(command, args),
  listen: (event, handler) => ipcListen(event, handler),
};

type Gate = keyof Pick<Gates, 'bambuPlatform' | 'bambuEnabled' | 'lanControl'>;

export function createBambuApi(gates: () => Gates = currentGates, transport: Transport = defaultTransport): BambuApi {
  const send = <T>(gate: Gate, command: string, args: Record<string, unknown> = {}): Promise<T> =>
    gates()[gate] ? transport.invoke<T>(command, args) : Promise.reject(UNSUPPORTED);
  return {
    connectStatus: () => (gates().bambuPlatform ? transport.invoke<ConnectStatus>('bambu_connect_status', {}) : Promise.resolve(UNSUPPORTED)),
    discover: () => (gates().bambuEnabled ? transport.invoke<DiscoverDto>('bambu_discover', {}) : Promise.resolve({ devices: [], error: null })),
    list: () => (gates().bambuEnabled ? transport.invoke<PrinterDto[]>('bambu_list', {}) : Promise.resolve([])),
    onPresence: (callback) => (gates().bambuEnabled ? transport.listen<SeenDto[]>('bambu-presence', (event) => callback(event.payload)) : Promise.resolve(() => {})),
    addSend: (serial, name) => send('bambuPlatform', 'bambu_add_send', { serial, name }),
    rename: (id, name) => send('bambuEnabled', 'bambu_rename', { id, name }),
    remove: (id) => send('bambuEnabled', 'bambu_remove', { id }),
    connectSend: (path) => send('bambuPlatform', 'bambu_connect_send', { path }),
    probe: (host) => send('lanControl', 'bambu_probe', { host }),
    addControl: (fields) => send('lanControl', 'bambu_add_control', { ...fields }),
    updateCode: (id, code) => send('lanControl', 'bambu_update_code', { id, code }),
    command: (id, command) => send('lanControl', 'bambu_command', { id, command }),
  };
}

/** The wrappers of this page, under the page's own gates. */
export const bambuApi = createBambuApi();

export const BAMBU_CONNECT_HELP_URL = `${VENDOR_HELP_ORIGIN}/en/software/bambu-connect`;

/** Opens the vendor's Bambu Connect page; throws "open_failed" when the opener fails. */
export async function openBambuConnectHelp(transport: Pick<Transport, 'invoke'> = defaultTransport): Promise<void> {
  try {
    await transport.invoke('plugin:opener|open_url', { url: BAMBU_CONNECT_HELP_URL });
  } catch {
    throw new Error('open_failed');
  }
}
