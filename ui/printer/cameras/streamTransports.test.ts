// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { activeCameraOf, cameraEntries } from './cameraList';
import { absoluteCameraUrl, cameraFrameUrl } from '../../services/printers/cameraAddress';
import {
  cameraErrorLabel,
  companionCameraProxy,
  findCameraServer,
  moonrakerCameraPlan,
  mseMimeType,
  snapshotIntervalMs,
  startMseStream,
  startWebRtcStream,
  withCacheBuster,
} from './streamTransports';

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const cam = (service: string, streamUrl: string, snapshotUrl: string, targetFps = 15) => ({ service, streamUrl, snapshotUrl, targetFps });

describe('camera plans', () => {
  it.each([
    [
      'adaptive with both URLs',
      cam('mjpegstreamer-adaptive', '/webcam/?action=stream', '/webcam/?action=snapshot'),
      { kind: 'snapshot', url: 'http://10.0.0.5/webcam/?action=snapshot', intervalMs: 67 },
    ],
    ['plain streamer', cam('mjpegstreamer', '/webcam/?action=stream', '/webcam/?action=snapshot'), { kind: 'stream', url: 'http://10.0.0.5/webcam/?action=stream', intervalMs: 0 }],
    ['snapshot only', cam('mjpegstreamer', '', 'http://cam.local/snap.jpg', 60), { kind: 'snapshot', url: 'http://cam.local/snap.jpg', intervalMs: 33 }],
    ['adaptive without snapshot', cam('Mjpegstreamer-Adaptive', 'webcam/stream', ''), { kind: 'stream', url: 'http://10.0.0.5/webcam/stream', intervalMs: 0 }],
    ['no URL', cam('mjpegstreamer', '', ''), null],
  ])('%s', (_name, webcam, plan) => expect(moonrakerCameraPlan(webcam, '10.0.0.5')).toEqual(plan));

  it('plays through the companion on 7200 with a token, and the camera itself otherwise', () => {
    const withToken = (path: string) => `http://10.0.0.5:7200${path}?access_token=t`;
    const proxy = companionCameraProxy('http://10.0.0.5:7200', withToken, async () => 200);
    expect(moonrakerCameraPlan(cam('mjpegstreamer', '/webcam/?action=stream', ''), '10.0.0.5', proxy)?.url).toBe('http://10.0.0.5:7200/quorvane/camera/stream?access_token=t');
    expect(companionCameraProxy('http://10.0.0.5:7125', withToken, async () => 200)).toBeNull();
    expect(
      companionCameraProxy(
        'http://10.0.0.5:7200',
        (path) => `http://10.0.0.5:7200${path}`,
        async () => 200,
      ),
    ).toBeNull();
  });

  it.each([
    [60, 33],
    [0, 200],
    [5, 200],
    [undefined, 200],
    [10, 100],
  ])('a target rate of %s polls every %i ms', (fps, ms) => expect(snapshotIntervalMs(fps)).toBe(ms));

  it('builds URLs and labels', () => {
    expect(absoluteCameraUrl('', 'h')).toBe('');
    expect(absoluteCameraUrl('HTTPS://x/y', 'h')).toBe('HTTPS://x/y');
    expect(cameraFrameUrl('http://h:8080', 'cam 1')).toBe('http://h:8080/api/frame.jpeg?src=cam%201');
    expect(withCacheBuster('http://h/s?action=snapshot', 3)).toBe('http://h/s?action=snapshot&_pt=3');
    expect(withCacheBuster('http://h/s', 4)).toBe('http://h/s?_pt=4');
    expect(mseMimeType(undefined)).toBe('video/mp4; codecs="avc1.640029"');
    expect(mseMimeType('video/webm')).toBe('video/webm');
    expect(cameraErrorLabel('MSE timeout', 401)).toBe('MSE timeout · proxy 401');
    expect(cameraErrorLabel('MSE timeout', null)).toBe('MSE timeout');
  });

  it('falls back to port 8080 when no camera server answers', async () => {
    vi.spyOn(globalThis, 'fetch').mockRejectedValue(new TypeError('refused'));
    expect(await findCameraServer('10.0.0.5')).toBe('http://10.0.0.5:8080');
  });

  it('lists the built-in camera when Moonraker has none, nothing while loading', () => {
    expect(cameraEntries([], true, 'Camera 1')).toEqual([]);
    const cameras = cameraEntries([], false, 'Camera 1');
    expect(cameras).toEqual([{ id: 'default', kind: 'builtin', label: 'Camera 1' }]);
    expect(activeCameraOf(cameras, 'gone')?.id).toBe('default');
  });
});

class FakeSocket {
  static last: FakeSocket;
  binaryType = '';
  sent: string[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: (() => void) | null = null;
  onclose: ((event: { code: number }) => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.last = this;
  }
  send(text: string) {
    this.sent.push(text);
  }
  close() {}
}

function mseHarness() {
  const buffer = { updating: false, mode: '', buffered: { length: 0 }, appendBuffer: vi.fn(), addEventListener: vi.fn() };
  const sources: EventTarget[] = [];
  class FakeMediaSource extends EventTarget {
    static isTypeSupported = () => true;
    readyState = 'open';
    duration = 0;
    addSourceBuffer = vi.fn(() => buffer);
    endOfStream = vi.fn();
    constructor() {
      super();
      sources.push(this);
    }
  }
  vi.stubGlobal('MediaSource', FakeMediaSource);
  vi.stubGlobal('WebSocket', FakeSocket);
  URL.createObjectURL = vi.fn(() => 'blob:media');
  URL.revokeObjectURL = vi.fn();
  const video = document.createElement('video');
  video.load = vi.fn();
  return { buffer, video, open: () => sources.at(-1)!.dispatchEvent(new Event('sourceopen')) };
}

describe('MSE', () => {
  it('asks for MSE, appends segments and fails once on the 31st queued one', () => {
    vi.useFakeTimers();
    const { buffer, video, open } = mseHarness();
    const failed = vi.fn();
    startMseStream(video, 'http://10.0.0.5:8080', 'camera1_mse', vi.fn(), failed);
    open();
    const socket = FakeSocket.last;
    expect(socket.url).toBe('ws://10.0.0.5:8080/api/ws?src=camera1_mse');
    socket.onopen!();
    expect(socket.sent).toEqual(['{"type":"mse"}']);
    socket.onmessage!({ data: JSON.stringify({ type: 'mse', value: 'avc1.64001f' }) });
    socket.onmessage!({ data: new ArrayBuffer(4) });
    expect(buffer.appendBuffer).toHaveBeenCalledTimes(1);
    buffer.updating = true;
    for (let n = 0; n < 31; n += 1) socket.onmessage!({ data: new ArrayBuffer(4) });
    expect(failed).toHaveBeenCalledTimes(1);
    expect(failed).toHaveBeenCalledWith('MSE queue overflow');
    expect(socket.onclose).toBeNull();
  });

  it('times out without a first frame, and stalls after five ticks without data', () => {
    vi.useFakeTimers();
    const { video } = mseHarness();
    const failed = vi.fn();
    startMseStream(video, 'http://10.0.0.5:8080', 'camera1_mse', vi.fn(), failed, undefined, 2000);
    vi.advanceTimersByTime(2000);
    expect(failed).toHaveBeenCalledWith('MSE timeout');

    const second = mseHarness();
    const stalled = vi.fn();
    const ready = vi.fn();
    const stats = vi.fn();
    startMseStream(second.video, 'http://10.0.0.5:8080', 'camera1_mse', ready, stalled, stats);
    second.video.dispatchEvent(new Event('loadeddata'));
    expect(ready).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(5000);
    expect(stats).toHaveBeenCalledTimes(5);
    expect(stalled).toHaveBeenCalledWith('MSE stalled');
  });
});

describe('WebRTC', () => {
  function peerHarness(answer: Response) {
    const peers: FakePeer[] = [];
    class FakePeer {
      connectionState = 'new';
      iceGatheringState = 'complete';
      localDescription = { sdp: 'v=0 offer' };
      ontrack: ((event: unknown) => void) | null = null;
      onconnectionstatechange: (() => void) | null = null;
      remote: unknown = null;
      closed = false;
      constructor(readonly config: RTCConfiguration) {
        peers.push(this);
      }
      addTransceiver = vi.fn();
      createOffer = async () => ({ type: 'offer', sdp: 'v=0 offer' });
      setLocalDescription = async () => undefined;
      setRemoteDescription = async (description: unknown) => {
        this.remote = description;
      };
      addEventListener() {}
      close() {
        this.closed = true;
      }
    }
    vi.stubGlobal('RTCPeerConnection', FakePeer);
    const fetchSpy = vi.spyOn(globalThis, 'fetch').mockResolvedValue(answer);
    return { peers, fetchSpy };
  }

  it('posts a receive-only offer, takes a JSON answer and turns ready once connected', async () => {
    const { peers, fetchSpy } = peerHarness(new Response(JSON.stringify({ type: 'answer', sdp: 'v=0 answer' })));
    const ready = vi.fn();
    const failed = vi.fn();
    startWebRtcStream(document.createElement('video'), 'http://10.0.0.5:8080', 'camera1_webrtc', ready, failed);
    await vi.waitFor(() => expect(peers[0]!.remote).toEqual({ type: 'answer', sdp: 'v=0 answer' }));
    expect(peers[0]!.config.bundlePolicy).toBe('max-bundle');
    expect(peers[0]!.addTransceiver.mock.calls).toEqual([
      ['video', { direction: 'recvonly' }],
      ['audio', { direction: 'recvonly' }],
    ]);
    expect(fetchSpy).toHaveBeenCalledWith('http://10.0.0.5:8080/api/webrtc?src=camera1_webrtc', { method: 'POST', body: 'v=0 offer' });
    peers[0]!.connectionState = 'connected';
    peers[0]!.onconnectionstatechange!();
    expect(ready).toHaveBeenCalledTimes(1);
    expect(failed).not.toHaveBeenCalled();
  });

  it('fails with the answer status and closes the connection', async () => {
    const { peers } = peerHarness(new Response('webrtc/offer: no stream', { status: 500 }));
    const failed = vi.fn();
    startWebRtcStream(document.createElement('video'), 'http://10.0.0.5:8080', 'camera1_webrtc', vi.fn(), failed);
    await vi.waitFor(() => expect(failed).toHaveBeenCalledWith('HTTP 500'));
    expect(peers[0]!.closed).toBe(true);
  });
});
