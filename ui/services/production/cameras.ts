// Camera frames of the fleet tiles, read from the printers themselves:
// find a printer's snapshot source, fetch frames, and count failures.
import { absoluteCameraUrl, cameraFrameUrl, cameraServerUrl, companionCameraPath } from '../printers/cameraAddress';
import { COMPANION_PROXY_PORT, type EndpointTarget } from '../printers/endpoint';
import { reachPrinter, type PrinterTokens } from '../printers/printerCommands';
import { ANSWER_LIMIT, readBytes } from '../hub/boundedBody';

export const CAMERA_POLL_MS = 10_000;
export const CAMERA_TIMEOUT_MS = 5_000;
export const CAMERA_FAILURE_LIMIT = 3;
export const STALE_FRAME_MS = 30_000;

export interface CameraSource {
  url: string;
  authorized: boolean;
}

export type Discovery = CameraSource | null | 'unknown';

export const isDefaultCameraSource = (source: CameraSource, host: string) => source.url === cameraFrameUrl(cameraServerUrl(host));

async function timed(url: string, headers: Record<string, string>): Promise<Response> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), CAMERA_TIMEOUT_MS);
  try {
    const response = await fetch(url, { headers, signal: controller.signal });
    // The body is read inside the time limit too.
    const body = await readBytes(response, ANSWER_LIMIT);
    return new Response(body, { status: response.status, headers: response.headers });
  } finally {
    clearTimeout(timer);
  }
}

export async function discoverCameraSource(target: EndpointTarget, tokens: PrinterTokens): Promise<Discovery> {
  const printer = await reachPrinter(target, tokens);
  if (!printer) return 'unknown';
  let response: Response;
  try {
    response = await timed(`${printer.baseUrl}/server/webcams/list`, printer.headers);
  } catch {
    return 'unknown';
  }
  if (response.status === 403 || response.status === 404) return null;
  if (!response.ok) return 'unknown';
  let webcams: unknown;
  try {
    webcams = ((await response.json()) as { result?: { webcams?: unknown } })?.result?.webcams;
  } catch {
    return 'unknown';
  }
  const entries = Array.isArray(webcams) ? (webcams as Record<string, unknown>[]) : [];
  if (entries.length === 0) return { url: cameraFrameUrl(cameraServerUrl(target.host)), authorized: false };
  const entry = entries.find((w) => w && w.enabled !== false && typeof w.snapshot_url === 'string' && w.snapshot_url !== '');
  if (!entry) return null;
  if (printer.port === COMPANION_PROXY_PORT) return { url: printer.baseUrl + companionCameraPath('snapshot'), authorized: true };
  return { url: absoluteCameraUrl(entry.snapshot_url as string, target.host), authorized: false };
}

/** One frame, or null. An authorized source is fetched with the printer's headers only on the endpoint's own origin. */
export async function fetchCameraFrame(source: CameraSource, target: EndpointTarget, tokens: PrinterTokens): Promise<Blob | null> {
  let headers: Record<string, string> = {};
  if (source.authorized) {
    const printer = await reachPrinter(target, tokens);
    if (!printer) return null;
    let same: boolean;
    try {
      same = new URL(source.url).origin === new URL(printer.baseUrl).origin;
    } catch {
      same = false;
    }
    if (!same) return null;
    headers = printer.headers;
  }
  try {
    const response = await timed(source.url, headers);
    if (!response.ok) return null;
    const blob = await response.blob();
    return blob.size > 0 ? blob : null;
  } catch {
    return null;
  }
}

export interface FrameState {
  state: 'pending' | 'ready' | 'none';
  src: string | null;
  takenAt: number | null;
}

export interface CameraMemory {
  source?: CameraSource | null;
  failures: number;
}

/** Counts a failure: the third in a row drops the cached source, and a printer that never showed a frame shows none. */
export function noteFailure(memory: CameraMemory, frame: FrameState): { memory: CameraMemory; frame: FrameState } {
  const failures = memory.failures + 1;
  if (failures % CAMERA_FAILURE_LIMIT !== 0) return { memory: { ...memory, failures }, frame };
  return { memory: { failures }, frame: frame.src === null ? { state: 'none', src: null, takenAt: null } : frame };
}
