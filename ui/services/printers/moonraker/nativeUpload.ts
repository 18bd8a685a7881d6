// Upload of one file to a printer through the backend's upload commands:
// open with a progress channel, 4 MiB slices each awaited, then finish; any
// failure cancels the upload on the backend.
import { Channel, invoke } from '../../../framework';

export const UPLOAD_CHUNK_BYTES = 4 * 1024 * 1024;

export interface NativeUpload {
  url: string;
  file: Blob;
  fileName: string;
  /** Form fields in order, as [name, value] pairs. */
  fields: [string, string][];
  authToken?: string | null;
  apiKey?: string | null;
  onProgress?: (progress: { sent: number; total: number }) => void;
}

export async function uploadThroughNativeTransport(upload: NativeUpload): Promise<void> {
  const id = crypto.randomUUID();
  const progress = new Channel<{ sent: number; total: number }>((message) => upload.onProgress?.(message));
  try {
    await invoke('printer_upload_open', {
      upload: { id, url: upload.url, fields: upload.fields, fileName: upload.fileName, size: upload.file.size, authToken: upload.authToken ?? null, apiKey: upload.apiKey ?? null },
      progress,
    });
    for (let offset = 0; offset < upload.file.size; offset += UPLOAD_CHUNK_BYTES) {
      const slice = new Uint8Array(await upload.file.slice(offset, offset + UPLOAD_CHUNK_BYTES).arrayBuffer());
      await invoke('printer_upload_chunk', slice, { headers: { 'Printer-Upload-Id': id } });
    }
    await invoke('printer_upload_finish', { id });
  } catch (error) {
    void invoke('printer_upload_cancel', { id }).catch(() => undefined);
    throw error;
  } finally {
    progress.close();
  }
}
