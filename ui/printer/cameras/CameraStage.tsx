// The camera stage: the built-in camera through the camera server's transports
// with fallback and retries, or a Moonraker webcam as stream or snapshots, shown
// with the view's flips, rotation and fit, in a frame with a header and full screen.
import { Maximize2, Minimize2, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, cn, Spinner } from '../../kit';
import type { CameraEntry, CameraView } from './cameraList';
import { CameraSession, type SessionState } from './cameraSession';
import {
  asTransportPreference,
  firstAttemptOrder,
  FRESH_JUDGE,
  judgeSample,
  ladderFromStreams,
  MAX_FRAME_ERRORS,
  stageAspect,
  stageCameraName,
  START_DELAY_MS,
  STREAM_LIST_TIMEOUT_MS,
  transportOrder,
  transportPreferenceKey,
  inVpnRange,
  type Ladder,
  type LiveTransport,
} from './stageRules';
import { absoluteCameraUrl, cameraFrameUrl, companionCameraPath } from '../../services/printers/cameraAddress';
import {
  CAMERA_MSE_SOURCE,
  CAMERA_WEBRTC_SOURCE,
  cameraErrorLabel,
  findCameraServer,
  FRAME_POLL_INTERVAL_MS,
  moonrakerCameraPlan,
  startMseStream,
  startWebRtcStream,
  withCacheBuster,
  type CameraPlan,
  type CameraProxy,
  type MseStats,
} from './streamTransports';

export type StageMedia = HTMLVideoElement | HTMLImageElement;

/** What the stage tells the controls it carries. */
export interface StageInfo {
  connected: boolean;
  /** The element showing the picture, and whether its frames may be read. */
  media: StageMedia | null;
  readable: boolean;
  /** Fetches a readable frame of the same camera when the picture itself cannot be read. */
  grab: (() => Promise<Blob | null>) | null;
  /** A frame source id: it changes whenever the picture's source does. */
  sourceId: string;
  box: { width: number; height: number };
  view: CameraView;
  /** The element over the picture that markers are drawn into. */
  overlay: HTMLElement | null;
}

export interface CameraStageProps {
  camera: CameraEntry | null;
  hostname: string;
  cameraProxy: CameraProxy | null;
  loadFrame?: (url: string) => Promise<Blob | null>;
  view: CameraView;
  /** Controls drawn over the picture (the axes overlay). */
  extraControls?: (info: StageInfo) => ReactNode;
  /** Controls under the picture (the nozzle strip). */
  belowControls?: (info: StageInfo) => ReactNode;
  fillHeight?: boolean;
  onConnectedChange?: (connected: boolean) => void;
}

// The camera server base per host, looked up once and reused until a retry forgets it.
const serverBases = new Map<string, Promise<string>>();
function cameraServerOf(host: string): Promise<string> {
  let base = serverBases.get(host);
  if (!base) {
    base = findCameraServer(host);
    serverBases.set(host, base);
  }
  return base;
}

function readPreference(host: string): LiveTransport | null {
  try {
    return asTransportPreference(localStorage.getItem(transportPreferenceKey(host)));
  } catch {
    return null;
  }
}

function storePreference(host: string, transport: LiveTransport): void {
  try {
    localStorage.setItem(transportPreferenceKey(host), transport);
  } catch {
    // Kept for this visit only.
  }
}

async function readLadder(base: string): Promise<Ladder | null> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), STREAM_LIST_TIMEOUT_MS);
  try {
    const response = await fetch(`${base}/api/streams`, { signal: controller.signal });
    return response.ok ? ladderFromStreams(await response.json()) : null;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

/** Shows frames one after another: the next is asked for `delayMs` after the previous arrived; a new `restart` starts over. */
function useFrameLoop(
  next: ((n: number) => Promise<string | null>) | null,
  delayMs: number,
  onGiveUp: (reason: string) => void,
  restart = 0,
): { frame: string | null; arrived: () => void; failed: (reason: string) => void } {
  const [frame, setFrame] = useState<string | null>(null);
  const state = useRef({ count: 0, errors: 0, timer: undefined as ReturnType<typeof setTimeout> | undefined, stopped: true, url: null as string | null });
  const giveUp = useRef(onGiveUp);
  giveUp.current = onGiveUp;

  const load = useCallback(async () => {
    const current = state.current;
    if (!next || current.stopped) return;
    const url = await next(++current.count);
    if (current.stopped) return;
    if (url === null) failedRef.current('frame not loaded');
    else {
      current.url = url;
      setFrame(url);
    }
  }, [next]);

  const failedRef = useRef((_reason: string) => undefined as void);
  failedRef.current = (reason: string) => {
    const current = state.current;
    if (current.stopped) return;
    current.errors += 1;
    if (current.errors >= MAX_FRAME_ERRORS) {
      current.stopped = true;
      giveUp.current(reason);
      return;
    }
    current.timer = setTimeout(() => void load(), delayMs);
  };

  useEffect(() => {
    const current = state.current;
    current.stopped = !next;
    current.errors = 0;
    setFrame(null);
    void load();
    return () => {
      current.stopped = true;
      clearTimeout(current.timer);
    };
  }, [next, load, restart]);

  return {
    frame,
    arrived: () => {
      state.current.errors = 0;
      clearTimeout(state.current.timer);
      state.current.timer = setTimeout(() => void load(), delayMs);
    },
    failed: (reason) => failedRef.current(reason),
  };
}

/** A frame source of blob URLs from the frame loader, or cache-busted URLs without it. */
function frameSource(url: string, loadFrame?: (url: string) => Promise<Blob | null>): (n: number) => Promise<string | null> {
  let last: string | null = null;
  return async (n) => {
    const busted = withCacheBuster(url, n);
    if (!loadFrame) return busted;
    const blob = await loadFrame(busted);
    if (!blob) return null;
    if (last) URL.revokeObjectURL(last);
    last = URL.createObjectURL(blob);
    return last;
  };
}

function useBoxSize(element: HTMLElement | null): { width: number; height: number } {
  const [box, setBox] = useState({ width: 0, height: 0 });
  useEffect(() => {
    if (!element) return;
    const measure = () => setBox({ width: element.clientWidth, height: element.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return box;
}

interface Playback {
  connected: boolean;
  failed: boolean;
  errors: string[];
  label: string;
  media: ReactNode;
  mediaElement: StageMedia | null;
  readable: boolean;
  grab: (() => Promise<Blob | null>) | null;
  sourceId: string;
  refresh: () => void;
  retry: () => void;
}

export function CameraStage({ camera, hostname, cameraProxy, loadFrame, view, extraControls, belowControls, fillHeight, onConnectedChange }: CameraStageProps) {
  const { t } = useTranslation();
  const stageRef = useRef<HTMLDivElement>(null);
  const [picture, setPicture] = useState<HTMLDivElement | null>(null);
  const [overlay, setOverlay] = useState<HTMLDivElement | null>(null);
  const [natural, setNatural] = useState<{ width: number; height: number } | null>(null);
  const [fullView, setFullView] = useState(false);
  const [fullscreen, setFullscreen] = useState(false);
  const box = useBoxSize(picture);
  const sideways = view.rotation === 90 || view.rotation === 270;

  useEffect(() => {
    const onChange = () => setFullscreen(document.fullscreenElement === stageRef.current);
    document.addEventListener('fullscreenchange', onChange);
    return () => document.removeEventListener('fullscreenchange', onChange);
  }, []);
  useEffect(() => {
    if (!fullView) return;
    const onKey = (event: KeyboardEvent) => event.key === 'Escape' && setFullView(false);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [fullView]);

  const toggleFullScreen = () => {
    if (fullscreen) return void document.exitFullscreen().catch(() => undefined);
    if (fullView) return setFullView(false);
    if (document.fullscreenEnabled && stageRef.current) void stageRef.current.requestFullscreen().catch(() => setFullView(true));
    else setFullView(true);
  };

  const mediaStyle = {
    position: 'absolute' as const,
    left: '50%',
    top: '50%',
    width: sideways ? box.height : box.width,
    height: sideways ? box.width : box.height,
    objectFit: view.fit,
    // Turned first, then mirrored, as the nozzle projection counts.
    transform: `translate(-50%, -50%) scale(${view.flipHorizontal ? -1 : 1}, ${view.flipVertical ? -1 : 1}) rotate(${view.rotation}deg)`,
  };
  const onMediaSize = (width: number, height: number) => width > 0 && height > 0 && setNatural((old) => (old?.width === width && old.height === height ? old : { width, height }));

  const expanded = fullscreen || fullView;
  const letterboxed = expanded || view.fit === 'cover';
  const renderStage = (p: Playback) => {
    const info: StageInfo = { connected: p.connected, media: p.mediaElement, readable: p.readable, grab: p.grab, sourceId: p.sourceId, box, view, overlay };
    return (
      <>
        <header className="flex items-center gap-2 text-sm">
          <span className="font-medium" data-testid="camera-stage-name">
            {stageCameraName(camera!)}
          </span>
          <span className={cn('size-2 rounded-full', p.connected ? 'bg-success' : 'bg-white/20')} data-testid="camera-stage-dot" data-connected={p.connected} />
          <span className="font-mono text-xs text-muted-foreground" data-testid="camera-stage-transport">
            {p.label}
          </span>
          <Button size="icon-sm" variant="ghost" className="ml-auto" aria-label={t('webcam.refresh')} title={t('webcam.refresh')} onClick={p.refresh} data-testid="camera-refresh">
            <RefreshCw className="size-4" />
          </Button>
          <Button size="icon-sm" variant="ghost" aria-label={t('webcam.fullscreen')} title={t('webcam.fullscreen')} onClick={toggleFullScreen} data-testid="camera-fullscreen">
            {expanded ? <Minimize2 className="size-4" /> : <Maximize2 className="size-4" />}
          </Button>
        </header>
        <div
          ref={setPicture}
          className={cn('relative w-full overflow-hidden rounded-xl bg-black', letterboxed ? 'min-h-0 flex-1' : 'mx-auto max-h-[70vh]')}
          style={letterboxed ? undefined : { aspectRatio: String(stageAspect(natural, view.rotation)) }}
          data-testid="camera-picture"
        >
          {p.media}
          <div ref={setOverlay} className="pointer-events-none absolute inset-0" data-testid="camera-overlay" />
          {!p.connected && !p.failed && (
            <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 text-sm text-white/70" data-testid="camera-connecting">
              <Spinner />
              {t('webcam.connecting')}
            </div>
          )}
          {p.failed && (
            <div className="absolute inset-0 flex flex-col items-center justify-center gap-3 p-4 text-center text-sm text-white/80" data-testid="camera-failed">
              <span>
                {t('webcam.cameraUnavailable')}
                {p.errors.length > 0 && ` (${p.errors.join('; ')})`}
              </span>
              <Button size="compact" variant="outline" onClick={p.retry} data-testid="camera-retry">
                {t('webcam.retry')}
              </Button>
            </div>
          )}
          {extraControls?.(info)}
        </div>
        {belowControls?.(info)}
        {onConnectedChange && <ConnectedReport connected={p.connected} onChange={onConnectedChange} />}
      </>
    );
  };

  return (
    <div
      ref={stageRef}
      className={cn('flex min-h-0 flex-col gap-2', fillHeight && 'h-full', fullView && 'fixed inset-0 z-50 bg-black p-3', fullscreen && 'bg-black p-3')}
      data-testid="camera-stage"
    >
      {camera?.kind === 'builtin' && (
        <BuiltinPlayback key={`${camera.id}@${hostname}`} host={hostname} loadFrame={loadFrame} style={mediaStyle} onMediaSize={onMediaSize} render={renderStage} />
      )}
      {camera?.kind === 'moonraker' && (
        <MoonrakerPlayback
          key={`${camera.id}@${hostname}`}
          camera={camera}
          host={hostname}
          proxy={cameraProxy}
          loadFrame={loadFrame}
          style={mediaStyle}
          onMediaSize={onMediaSize}
          render={renderStage}
        />
      )}
    </div>
  );
}

function ConnectedReport({ connected, onChange }: { connected: boolean; onChange: (connected: boolean) => void }) {
  useEffect(() => onChange(connected), [connected, onChange]);
  return null;
}

interface PlaybackProps {
  host: string;
  loadFrame?: (url: string) => Promise<Blob | null>;
  style: CSSProperties;
  onMediaSize: (width: number, height: number) => void;
  render: (playback: Playback) => ReactNode;
}

const messageOf = (error: unknown, fallback: string): string => (error instanceof Error && error.message ? error.message : fallback);

/** The built-in camera: live transports into one of two video elements (the other takes background attempts), else frames. */
function BuiltinPlayback({ host, loadFrame, style, onMediaSize, render }: PlaybackProps) {
  const videoA = useRef<HTMLVideoElement>(null);
  const videoB = useRef<HTMLVideoElement>(null);
  const image = useRef<HTMLImageElement>(null);
  const shownRef = useRef(0);
  const [shown, setShown] = useState(0);
  const [state, setState] = useState<SessionState>({ transport: null, status: 'connecting', errors: [] });
  const [server, setServer] = useState<string | null>(null);
  const [run, setRun] = useState({ n: 0, fromFirst: false });
  const session = useRef<CameraSession | null>(null);
  const ladder = useRef<Ladder | null | undefined>(undefined);

  useEffect(() => {
    let stopped = false;
    let current: CameraSession | null = null;
    const restart = () => !stopped && setRun((old) => ({ n: old.n + 1, fromFirst: false }));
    const timer = setTimeout(() => {
      void (async () => {
        const base = await cameraServerOf(host);
        if (stopped) return;
        setServer(base);
        if (ladder.current === undefined) ladder.current = inVpnRange(host) ? await readLadder(base) : null;
        if (stopped) return;
        const order = transportOrder(host);
        let judge = FRESH_JUDGE;
        current = new CameraSession({
          order,
          firstOrder: firstAttemptOrder(order, run.fromFirst ? null : readPreference(host)),
          connect: (transport, background, handlers) => {
            const video = (background === (shownRef.current === 0) ? videoB : videoA).current!;
            const steps = transport === 'mse' ? ladder.current : null;
            const source = transport === 'webrtc' ? CAMERA_WEBRTC_SOURCE : steps ? steps.rungs[steps.index]! : CAMERA_MSE_SOURCE;
            let live = false;
            const onReady = () => {
              live = true;
              handlers.onReady();
            };
            // A playback error on the ladder steps down a rung before it counts as the transport's failure.
            const onFailure = (reason: string) => {
              if (live && steps && steps.index > 0) {
                steps.index -= 1;
                restart();
              } else handlers.onFailure(reason);
            };
            const onStats = steps
              ? (stats: MseStats) => {
                  const judged = judgeSample(judge, steps, stats, Date.now());
                  judge = judged.judge;
                  if (!judged.step) return;
                  steps.index += judged.step;
                  restart();
                }
              : undefined;
            try {
              return transport === 'webrtc' ? startWebRtcStream(video, base, source, onReady, onFailure) : startMseStream(video, base, source, onReady, onFailure, onStats);
            } catch (error) {
              setTimeout(() => onFailure(messageOf(error, `${transport} unavailable`)), 0);
              return () => undefined;
            }
          },
          onLive: (_transport, background) => {
            if (!background) return;
            shownRef.current = 1 - shownRef.current;
            setShown(shownRef.current);
          },
          storePreference: (transport) => storePreference(host, transport),
          onState: (next) => !stopped && setState(next),
          now: () => Date.now(),
          setTimer: (callback, ms) => setTimeout(callback, ms),
          clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
        });
        session.current = current;
        current.start();
      })();
    }, START_DELAY_MS);
    return () => {
      stopped = true;
      clearTimeout(timer);
      current?.close();
      setState({ transport: null, status: 'connecting', errors: [] });
    };
  }, [host, run]);

  const framesOn = state.transport === 'mjpeg' && state.status === 'playing' && server !== null;
  const next = useMemo(() => (framesOn && server ? frameSource(cameraFrameUrl(server), loadFrame) : null), [framesOn, server, loadFrame]);
  const frames = useFrameLoop(next, FRAME_POLL_INTERVAL_MS, (reason) => session.current?.framesFailed(reason));
  const liveShown = state.transport !== null && state.transport !== 'mjpeg' && state.status === 'playing';
  const connected = state.status === 'playing' && (state.transport !== 'mjpeg' || frames.frame !== null);

  const videoOf = (index: number, ref: typeof videoA) => (
    <video
      key={index}
      ref={ref}
      muted
      autoPlay
      playsInline
      style={{ ...style, visibility: liveShown && shown === index ? 'visible' : 'hidden' }}
      onLoadedMetadata={(event) => shown === index && onMediaSize(event.currentTarget.videoWidth, event.currentTarget.videoHeight)}
      data-testid={liveShown && shown === index ? 'camera-video' : undefined}
    />
  );
  return render({
    connected,
    failed: state.status === 'failed',
    errors: state.errors,
    label: (state.transport ?? '').toUpperCase(),
    media: (
      <>
        {videoOf(0, videoA)}
        {videoOf(1, videoB)}
        {framesOn && frames.frame && (
          <img
            ref={image}
            src={frames.frame}
            alt="camera1"
            style={style}
            onLoad={(event) => {
              onMediaSize(event.currentTarget.naturalWidth, event.currentTarget.naturalHeight);
              frames.arrived();
            }}
            onError={() => frames.failed('frame error')}
            data-testid="camera-frame"
          />
        )}
      </>
    ),
    mediaElement: liveShown ? (shown === 0 ? videoA : videoB).current : framesOn ? image.current : null,
    readable: liveShown || !!loadFrame,
    grab: null,
    sourceId: `${run.n}:${state.transport}:${shown}`,
    refresh: () => setRun((old) => ({ n: old.n + 1, fromFirst: false })),
    retry: () => {
      serverBases.delete(host);
      setRun((old) => ({ n: old.n + 1, fromFirst: true }));
    },
  });
}

/** A Moonraker webcam: a stream shown as an image, or snapshots one after another; a failed proxy falls back to the camera. */
function MoonrakerPlayback({
  camera,
  host,
  proxy,
  loadFrame,
  style,
  onMediaSize,
  render,
}: PlaybackProps & { camera: Extract<CameraEntry, { kind: 'moonraker' }>; proxy: CameraProxy | null }) {
  const image = useRef<HTMLImageElement>(null);
  const [direct, setDirect] = useState(false);
  const [diagnostic, setDiagnostic] = useState<number | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [run, setRun] = useState(0);
  const proxied = !!proxy && !direct;
  const plan: CameraPlan | null = useMemo(() => moonrakerCameraPlan(camera.config, host, proxied ? proxy : null), [camera.config, host, proxied, proxy]);

  const fail = (reason: string) => {
    setLoaded(false);
    if (proxied && proxy && plan) {
      setDirect(true);
      void proxy.probe(companionCameraPath(plan.kind)).then(setDiagnostic);
      return;
    }
    setFailure(reason);
  };
  // A new run or another address starts a new frame loop; a saved view does not.
  const snapshotUrl = plan?.kind === 'snapshot' && failure === null ? plan.url : null;
  const next = useMemo(() => (snapshotUrl ? frameSource(snapshotUrl, loadFrame) : null), [snapshotUrl, loadFrame]);
  const frames = useFrameLoop(next, plan?.intervalMs ?? 0, fail, run);
  const restart = () => {
    setFailure(null);
    setDirect(false);
    setDiagnostic(null);
    setLoaded(false);
    setRun((n) => n + 1);
  };
  // A stream's picture cannot be read back; its snapshots, fetched through the frame loader, can.
  const streamGrab = useMemo(() => {
    const snapshot = absoluteCameraUrl(camera.config.snapshotUrl, host);
    if (!loadFrame || !snapshot) return null;
    let n = 0;
    return () => loadFrame(withCacheBuster(snapshot, ++n));
  }, [camera.config.snapshotUrl, host, loadFrame]);
  const shownUrl = plan && !proxied ? cameraErrorLabel(plan.url, diagnostic) : null;
  const source = plan?.kind === 'snapshot' ? frames.frame : (plan?.url ?? null);
  const failedNow = failure !== null || !plan;
  return render({
    connected: loaded && !failedNow,
    failed: failedNow,
    errors: !plan ? ['no URL'] : failure ? [shownUrl ? `${shownUrl}: ${failure}` : failure] : [],
    label: plan?.kind === 'snapshot' ? 'SNAPSHOT' : 'MJPEG',
    media: source && !failedNow && (
      <img
        key={`${run}:${plan?.kind}`}
        ref={image}
        src={source}
        alt={camera.config.name}
        style={style}
        onLoad={(event) => {
          setLoaded(true);
          onMediaSize(event.currentTarget.naturalWidth, event.currentTarget.naturalHeight);
          if (plan?.kind === 'snapshot') frames.arrived();
        }}
        onError={() => {
          if (plan?.kind === 'snapshot') frames.failed('snapshot error');
          else fail('stream error');
        }}
        data-testid="camera-frame"
      />
    ),
    mediaElement: loaded ? image.current : null,
    readable: plan?.kind === 'snapshot' && !!loadFrame,
    grab: plan?.kind === 'stream' ? streamGrab : null,
    sourceId: `${run}:${plan?.url ?? ''}`,
    refresh: restart,
    retry: restart,
  });
}
