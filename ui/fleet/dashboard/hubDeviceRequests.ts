// The device requests of the dashboard and its dialogs: model, name and registration.
import { backendApi } from '../../services/hub/backendApi';
import { hubPost, hubRequest } from '../../services/hub/apiClient';
import { logger } from '../../framework/logger';
import { readErrorText } from './errorText';

export type SaveResult = { ok: true } | { ok: false; status: number | null; message: string | null };

async function sendDevice(method: string, path: string, token: string | null, body: unknown, tag: string, failure: string): Promise<SaveResult> {
  try {
    const response = await hubRequest(path, { method, body: JSON.stringify(body) }, token);
    if (response.ok) return { ok: true };
    const message = await readErrorText(response);
    logger.warn(`[${tag}] сервер отказал: HTTP ${response.status} ${message ?? ''}`);
    return { ok: false, status: response.status, message };
  } catch {
    logger.warn(`[${tag}] ${failure}`);
    return { ok: false, status: null, message: null };
  }
}

export const savePrinterModel = (token: string | null, deviceId: number, modelKey: string | null) =>
  sendDevice('PATCH', `/api/v1/devices/${deviceId}/model`, token, { printer_model_key: modelKey }, 'device-model', 'не удалось сохранить модель');

export const renameHubPrinter = (token: string | null, deviceId: number, name: string) =>
  sendDevice('PUT', `/api/v1/devices/${deviceId}`, token, { printer_name: name.trim() }, 'device-name', 'не удалось сохранить имя');

export interface Registration {
  device_id: number;
  printer_serial: string;
  is_activated: boolean;
}

export const registerBySerial = (token: string, serial: string, onUnauthorized?: () => void) =>
  hubPost<Registration>('/api/v1/devices/register-by-serial', { printer_serial: serial }, token, { onUnauthorized });

/** This computer's name for the hub; left out when the device plugin gives none. */
async function clientName(): Promise<{ client_name?: string }> {
  try {
    const name = await backendApi.getPcName();
    return typeof name === 'string' && name ? { client_name: name } : {};
  } catch {
    return {};
  }
}

export const activateDevice = async (token: string, registration: Registration, onUnauthorized?: () => void) =>
  hubPost(`/api/v1/devices/${registration.device_id}/activate`, { printer_serial: registration.printer_serial, ...(await clientName()) }, token, { onUnauthorized });

export const verifyOtp = async (token: string, code: string, onUnauthorized?: () => void) =>
  hubPost('/api/v1/devices/verify-otp', { otp_code: code, ...(await clientName()) }, token, { onUnauthorized });
