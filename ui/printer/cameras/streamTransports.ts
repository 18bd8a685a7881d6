// How printer cameras are played: the camera server's WebRTC, MSE-over-WebSocket
// and single frames, the companion's camera proxy, and the playback plan of a
// camera that Moonraker lists.
import { STUN_SERVER_URL } from '../../services/hub/config';
import { logger } from '../../framework/logger';
import { absoluteCameraUrl, CAMERA_SERVER_PORTS, CAMERA_STREAM_NAME, cameraServerUrl, companionCameraPath } from '../../services/printers/cameraAddress';
import { COMPANION_PROXY_PORT } from '../../services/printers/endpoint';
import type { Webcam } from '../../services/printers/moonraker/klipperObjects';

export const CAMERA_WEBRTC_SOURCE = `${CAMERA_STREAM_NAME}_webrtc`;
export const CAMERA_MSE_SOURCE = `${CAMERA_STREAM_NAME}_mse`;
export const CAMERA_SERVER_PROBE_MS = 3000;
export const MSE_START_TIMEOUT_MS = 10000;
export const WEBRTC_TIMEOUT_MS = 4000;
export const MSE_QUEUE_LIMIT = 30;
export const MSE_MAX_LAG_S = 1;
export const MSE_CATCHUP_LAG_S = 0.3;
export const MSE_WATCH_INTERVAL_MS = 1000;
export const MSE_STALL_TICKS = 5;
export const FRAME_POLL_INTERVAL_MS = 200;
export const DEFAULT_MSE_CODEC = 'avc1.640029';
const DECODER_TICK_WINDOW_MS = 2500;

export interface CameraPlan {
  kind: 'stream' | 'snapshot';
  url: string;
  intervalMs: number;
}

export interface CameraProxy {
  authorizedUrl: (path: string) => string;
  probe: (path: string) => Promise<number | null>;
}

export interface MseStats {
  elapsedMs: number;
  receivedData: boolean;
  frames: number;
  droppedFrames: number;
  queueDepth: number;
  catchups: number;
  hidden: boolean;
}

/** The camera server's base URL: the first port answering its stream list, else port 8080. */
export async function findCameraServer(host: string): Promise<string> {
  for (const port of CAMERA_SERVER_PORTS) {
    const base = cameraServerUrl(host, port);
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), CAMERA_SERVER_PROBE_MS);
    try {
      const response = await fetch(`${base}/api/streams`, { signal: controller.signal });
      if (response.ok) {
        logger.debug(`[Webcam] go2rtc at ${base}`);
        return base;
      }
    } catch {
      // Try the next port.
    } finally {
      clearTimeout(timer);
    }
  }
  return cameraServerUrl(host);
}

export function mseMimeType(codec: string = DEFAULT_MSE_CODEC): string {
  return codec.startsWith('video/') ? codec : `video/mp4; codecs="${codec}"`;
}

/** The companion's camera proxy, only on its port and when requests carry a token. */
export function companionCameraProxy(baseUrl: string, authorizedUrl: (path: string) => string, probe: (path: string) => Promise<number | null>): CameraProxy | null {
  let port: string;
  try {
    port = new URL(baseUrl).port;
  } catch {
    return null;
  }
  if (port !== String(COMPANION_PROXY_PORT) || !authorizedUrl(companionCameraPath('snapshot')).includes('access_token=')) return null;
  return { authorizedUrl, probe };
}

export function snapshotIntervalMs(fps: unknown): number {
  const rate = typeof fps === 'number' && fps > 0 ? fps : 5;
  return Math.round(1000 / Math.min(30, Math.max(5, rate)));
}

export function moonrakerCameraPlan(webcam: Pick<Webcam, 'service' | 'streamUrl' | 'snapshotUrl' | 'targetFps'>, host: string, proxy?: CameraProxy | null): CameraPlan | null {
  const stream = absoluteCameraUrl(webcam.streamUrl, host);
  const snapshot = absoluteCameraUrl(webcam.snapshotUrl, host);
  const adaptive = /adaptive/i.test(webcam.service);
  const chosen = adaptive ? snapshot || stream : stream || snapshot;
  if (!chosen) return null;
  const kind = chosen === snapshot && (adaptive || !stream) ? 'snapshot' : 'stream';
  return {
    kind,
    url: proxy ? proxy.authorizedUrl(companionCameraPath(kind)) : chosen,
    intervalMs: kind === 'snapshot' ? snapshotIntervalMs(webcam.targetFps) : 0,
  };
}

export const withCacheBuster = (url: string, n: number): string => `${url}${url.includes('?') ? '&' : '?'}_pt=${n}`;

export const cameraErrorLabel = (label: string, proxyStatus?: number | null): string => (proxyStatus != null ? `${label} · proxy ${proxyStatus}` : label);

function socketUrlOf(base: string, source: string): string {
  const url = new URL(base);
  return `ws://${url.host}/api/ws?src=${encodeURIComponent(source)}`;
}

type Fail = (reason: string) => void;

/** Plays the camera server's MSE stream into `video`; answers the stop function. */
export function startMseStream(
  video: HTMLVideoElement,
  base: string,
  source: string,
  onReady: () => void,
  onFailure: Fail,
  onStats?: (stats: MseStats) => void,
  timeoutMs = MSE_START_TIMEOUT_MS,
): () => void {
  let done = false;
  let ready = false;
  let socket: WebSocket | null = null;
  let buffer: SourceBuffer | null = null;
  let objectUrl: string | null = null;
  let mediaSource: MediaSource | null = null;
  const queue: ArrayBuffer[] = [];
  let receivedData = false;
  let dataStalls = 0;
  let decoderStalls = 0;
  let catchups = 0;
  let lastTick = 0;
  let lastFrames = 0;
  let lastDropped = 0;
  const started = Date.now();
  let watch: ReturnType<typeof setInterval> | undefined;

  const stop = () => {
    done = true;
    clearTimeout(startTimer);
    clearInterval(watch);
    video.removeEventListener('loadeddata', onLoaded);
    if (socket) {
      socket.onopen = socket.onmessage = socket.onerror = socket.onclose = null;
      socket.close();
    }
    try {
      if (mediaSource?.readyState === 'open') mediaSource.endOfStream();
    } catch {
      // Already ended.
    }
    video.removeAttribute('src');
    video.load();
    if (objectUrl) URL.revokeObjectURL(objectUrl);
  };
  const fail: Fail = (reason) => {
    if (done) return;
    stop();
    onFailure(reason);
  };

  const catchUp = () => {
    if (!buffer || buffer.buffered.length === 0) return;
    const end = buffer.buffered.end(buffer.buffered.length - 1);
    if (end - video.currentTime > MSE_MAX_LAG_S) {
      catchups += 1;
      video.currentTime = end - MSE_CATCHUP_LAG_S;
    }
    if (video.paused) void video.play().catch(() => undefined);
  };
  const append = (segment: ArrayBuffer) => {
    try {
      buffer!.appendBuffer(segment);
    } catch (error) {
      logger.warn('[Webcam] MSE append failed', error);
      fail('MSE buffer error');
    }
  };

  const tick = () => {
    const now = Date.now();
    const quality = video.getVideoPlaybackQuality?.();
    const frames = quality ? quality.totalVideoFrames - lastFrames : 0;
    const dropped = quality ? quality.droppedVideoFrames - lastDropped : 0;
    if (quality) {
      lastFrames = quality.totalVideoFrames;
      lastDropped = quality.droppedVideoFrames;
    }
    const hidden = document.visibilityState === 'hidden';
    onStats?.({ elapsedMs: now - started, receivedData, frames, droppedFrames: dropped, queueDepth: queue.length, catchups, hidden });
    const onTime = lastTick === 0 || now - lastTick <= DECODER_TICK_WINDOW_MS;
    lastTick = now;
    if (quality && frames === 0 && !hidden && onTime) decoderStalls += 1;
    else decoderStalls = 0;
    if (receivedData) dataStalls = 0;
    else dataStalls += 1;
    receivedData = false;
    if (decoderStalls >= MSE_STALL_TICKS) fail('MSE decoder stalled');
    else if (dataStalls >= MSE_STALL_TICKS) fail('MSE stalled');
  };

  function onLoaded() {
    if (done || ready) return;
    ready = true;
    clearTimeout(startTimer);
    watch = setInterval(tick, MSE_WATCH_INTERVAL_MS);
    onReady();
  }

  const startTimer = setTimeout(() => fail('MSE timeout'), timeoutMs);

  try {
    mediaSource = new MediaSource();
    objectUrl = URL.createObjectURL(mediaSource);
    video.addEventListener('loadeddata', onLoaded);
    video.src = objectUrl;
    mediaSource.addEventListener('sourceopen', () => {
      if (done || !mediaSource) return;
      try {
        mediaSource.duration = Infinity;
        socket = new WebSocket(socketUrlOf(base, source));
        socket.binaryType = 'arraybuffer';
        socket.onopen = () => socket?.send(JSON.stringify({ type: 'mse' }));
        socket.onerror = () => fail('MSE WebSocket failed');
        socket.onclose = (event) => fail(`MSE WebSocket closed: ${event.code}`);
        socket.onmessage = (event) => {
          if (done) return;
          if (typeof event.data === 'string') {
            const message = JSON.parse(event.data) as { type?: string; value?: string };
            if (message.type !== 'mse' || buffer) return;
            const type = mseMimeType(message.value);
            if (!MediaSource.isTypeSupported(type)) return fail(`Unsupported codec: ${type}`);
            buffer = mediaSource!.addSourceBuffer(type);
            buffer.mode = 'segments';
            buffer.addEventListener('updateend', () => {
              if (done) return;
              catchUp();
              const next = queue.shift();
              if (next) append(next);
            });
            return;
          }
          receivedData = true;
          if (!buffer) return;
          if (buffer.updating || queue.length) {
            if (queue.length >= MSE_QUEUE_LIMIT) return fail('MSE queue overflow');
            queue.push(event.data as ArrayBuffer);
          } else append(event.data as ArrayBuffer);
        };
      } catch (error) {
        fail(error instanceof Error && error.message ? error.message : 'MSE init failed');
      }
    });
  } catch (error) {
    fail(error instanceof Error && error.message ? error.message : 'MSE init failed');
  }
  return () => {
    if (!done) stop();
  };
}

/** Plays the camera server's WebRTC stream into `video` with a receive-only connection. */
export function startWebRtcStream(video: HTMLVideoElement, base: string, source: string, onReady: () => void, onFailure: Fail): () => void {
  let done = false;
  let ready = false;
  const connection = new RTCPeerConnection({ bundlePolicy: 'max-bundle', iceServers: [{ urls: STUN_SERVER_URL }] });
  const close = () => {
    done = true;
    clearTimeout(timer);
    connection.ontrack = connection.onconnectionstatechange = null;
    connection.close();
    video.srcObject = null;
  };
  const fail: Fail = (reason) => {
    if (done) return;
    close();
    onFailure(reason);
  };
  const timer = setTimeout(() => fail('WebRTC timeout'), WEBRTC_TIMEOUT_MS);
  connection.ontrack = (event) => {
    if (!done) video.srcObject = event.streams[0] ?? new MediaStream([event.track]);
  };
  connection.onconnectionstatechange = () => {
    if (done) return;
    if (connection.connectionState === 'connected' && !ready) {
      ready = true;
      clearTimeout(timer);
      onReady();
    } else if (connection.connectionState === 'failed') fail('WebRTC failed');
  };
  void (async () => {
    connection.addTransceiver('video', { direction: 'recvonly' });
    connection.addTransceiver('audio', { direction: 'recvonly' });
    await connection.setLocalDescription(await connection.createOffer());
    await new Promise<void>((resolve) => {
      if (connection.iceGatheringState === 'complete') return resolve();
      const gathered = setTimeout(resolve, CAMERA_SERVER_PROBE_MS);
      connection.addEventListener('icegatheringstatechange', () => {
        if (connection.iceGatheringState !== 'complete') return;
        clearTimeout(gathered);
        resolve();
      });
    });
    if (done) return;
    const response = await fetch(`${base}/api/webrtc?src=${encodeURIComponent(source)}`, { method: 'POST', body: connection.localDescription?.sdp ?? '' });
    if (!response.ok) return fail(`HTTP ${response.status}`);
    const text = await response.text();
    let sdp = text;
    try {
      const parsed = JSON.parse(text) as { sdp?: unknown };
      if (typeof parsed.sdp === 'string') sdp = parsed.sdp;
    } catch {
      // The answer is the SDP itself.
    }
    if (!done) await connection.setRemoteDescription({ type: 'answer', sdp });
  })().catch((error: unknown) => fail(error instanceof Error && error.message ? error.message : 'WebRTC failed'));
  return () => {
    if (!done) close();
  };
}
