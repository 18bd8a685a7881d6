// The company's G-code library on the hub: list, delete, describe, and
// upload a file from disk through the backend with progress and cancel.
import { invoke, listen, type UnlistenFn } from '../../framework';
import { hubDelete, hubGet, hubPatch } from '../hub/apiClient';
import { API_BASE_URL } from '../hub/config';
import { isFeatureUnavailable, toError } from '../hub/errors';
import { asList, asMember, asNumber, asObject, asText } from '../../kit/wire';

export interface LibraryFile {
  sha256: string;
  filename: string;
  plain_size: number;
  printer_model_key: string | null;
  printer_model_source: 'file' | 'user' | null;
  nozzle_mm: number | null;
  layer_height_mm: number | null;
  est_grams: number | null;
  est_print_secs: number | null;
  slicer_material: string | null;
  created_at: string | null;
  in_use: boolean;
}

export interface LibraryList {
  files: LibraryFile[];
  usedBytes: number;
}

export const LIBRARY_UNAVAILABLE = { unavailable: true } as const;
export type LibraryUnavailable = typeof LIBRARY_UNAVAILABLE;

export interface FileParameters {
  printer_model_key?: string | null;
  printer_model_source?: 'file' | 'user' | null;
  nozzle_mm?: number | null;
  est_grams?: number | null;
  est_print_secs?: number | null;
  layer_height_mm?: number | null;
  layer_count?: number | null;
  slicer_material?: string | null;
}

export interface UploadOutcome {
  sha256: string;
  plain_size: number;
  cipher_size: number;
  existed: boolean;
}

export interface UploadProgress {
  sha256: string;
  stage: 'hashing' | 'uploading' | 'finalizing';
  done: number;
  total: number;
}

const SHA256 = /^[0-9a-f]{64}$/;
export const isSha256 = (value: unknown): value is string => typeof value === 'string' && SHA256.test(value);

function libraryFileOf(value: unknown): LibraryFile | null {
  const item = asObject(value);
  if (!item || !isSha256(item.sha256)) return null;
  return {
    sha256: item.sha256,
    filename: asText(item.filename) ?? item.sha256,
    plain_size: asNumber(item.plain_size) ?? 0,
    printer_model_key: asText(item.printer_model_key),
    printer_model_source: asMember(item.printer_model_source, ['file', 'user'] as const),
    nozzle_mm: asNumber(item.nozzle_mm),
    layer_height_mm: asNumber(item.layer_height_mm),
    est_grams: asNumber(item.est_grams),
    est_print_secs: asNumber(item.est_print_secs),
    slicer_material: asText(item.slicer_material),
    created_at: asText(item.created_at),
    in_use: item.in_use === true,
  };
}

export async function fetchLibrary(token: string | null): Promise<LibraryList | LibraryUnavailable> {
  let reply: unknown;
  try {
    reply = await hubGet('/api/v1/gcode', token);
  } catch (error) {
    if (isFeatureUnavailable(error)) return LIBRARY_UNAVAILABLE;
    throw error;
  }
  const body = asObject(reply);
  return { files: asList(body?.files, libraryFileOf), usedBytes: asNumber(body?.used_bytes) ?? 0 };
}

const filePath = (sha256: string) => `/api/v1/gcode/${encodeURIComponent(sha256)}`;

export async function deleteLibraryFile(token: string | null, sha256: string): Promise<void> {
  await hubDelete(filePath(sha256), token);
}

export function describeLibraryFile(token: string | null, sha256: string, parameters: FileParameters): Promise<unknown> {
  const body = Object.fromEntries(Object.entries(parameters).filter(([, value]) => value !== null && value !== undefined));
  return hubPatch(`${filePath(sha256)}/metadata`, body, token);
}

export async function uploadGcodeAsset(path: string, token: string | null): Promise<UploadOutcome> {
  try {
    return await invoke<UploadOutcome>('upload_gcode_asset', { path, apiBase: API_BASE_URL, authToken: token ?? '' });
  } catch (error) {
    throw toError(error);
  }
}

export async function cancelGcodeUpload(sha256: string): Promise<void> {
  await invoke('cancel_gcode_upload', { sha256 });
}

export function listenGcodeUploadProgress(handler: (progress: UploadProgress) => void): Promise<UnlistenFn> {
  return listen<UploadProgress>('gcode-upload://progress', (event) => handler(event.payload));
}
