// The account's hub devices: the item mapping of GET /api/v1/devices and the
// requests of the device list (load and delete).
import { FRAMEWORK_NAME } from '../hub/config';
import { hubRequest } from '../hub/apiClient';
import { readJson, readText } from '../hub/boundedBody';
import type { HubPrinter } from './printerRecord';

export const DEVICE_HEADERS = { 'X-App-Source': 'KelvoraHub', 'User-Agent': `KelvoraHub/1.0 (${FRAMEWORK_NAME})` };

type Item = Record<string, unknown>;
const object = (value: unknown): Item | undefined => (typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Item) : undefined);
const nonEmpty = (...values: unknown[]) => values.find((value) => typeof value === 'string' && value !== '');

export function toHubPrinter(item: Item): HubPrinter {
  const access = object(item.access);
  const vpn = object(item.vpn);
  const wg = object(item.wg_status);
  const vpnIp = nonEmpty(vpn?.ip_address);
  const clientIp = vpnIp ?? (item.client_ip !== '0.0.0.0' ? nonEmpty(item.client_ip) : undefined);
  return {
    source: 'cloud',
    id: (item.id ?? item.device_id) as number,
    printer_serial: item.printer_serial as string | null | undefined,
    printer_name: nonEmpty(item.printer_name, item.device_name, item.printer_serial) as string | undefined,
    is_activated: item.is_activated,
    registered_at: item.registered_at,
    is_online: access ? access.status === 'ok' : vpn?.online === true,
    last_seen: item.last_seen,
    last_activity: item.last_activity ?? item.last_seen,
    transfer_rx: item.transfer_rx || 0,
    transfer_tx: item.transfer_tx || 0,
    ...(clientIp !== undefined ? { client_ip: clientIp } : {}),
    product_type: item.product_type,
    printer_model_key: item.printer_model_key ?? null,
    version: item.version,
    wg_connected: vpn?.connected ?? false,
    last_handshake: wg?.last_handshake_seconds,
    endpoint: wg?.endpoint,
    status: item.status,
    access: item.access,
    vpn: item.vpn,
  };
}

export async function fetchHubPrinters(token: string, onUnauthorized?: () => void): Promise<HubPrinter[]> {
  const response = await hubRequest('/api/v1/devices', { method: 'GET', headers: DEVICE_HEADERS, onUnauthorized }, token);
  if (!response.ok) throw new Error(`HTTP ${response.status}: ${response.statusText}`);
  const body = object(await readJson(response));
  const devices = Array.isArray(body?.devices) ? body.devices : [];
  return devices.map((item) => toHubPrinter(object(item) ?? {}));
}

/** Deletes a device at the hub; a device the hub no longer knows (404) counts as deleted. */
export async function deleteHubDevice(token: string | null, id: number, onUnauthorized?: () => void): Promise<void> {
  if (!token) throw new Error('Authentication required');
  const response = await hubRequest(`/api/v1/devices/${id}`, { method: 'DELETE', headers: DEVICE_HEADERS, onUnauthorized }, token);
  if (!response.ok && response.status !== 404) throw new Error(`HTTP ${response.status}: ${await readText(response)}`);
}
