// @vitest-environment node
// A webcam address that Moonraker lists is read the same way by the printer
// page's camera stage and by the fleet's camera tiles.
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../../framework/logger', () => ({ logger: { warn: vi.fn(), error: vi.fn(), info: vi.fn(), debug: vi.fn() } }));

import type { EndpointTarget } from '../../services/printers/endpoint';
import { discoverCameraSource } from '../../services/production/cameras';
import { moonrakerCameraPlan } from './streamTransports';

const HOST = '10.0.0.5';
const target: EndpointTarget = { source: 'local', host: HOST, port: 7125, credentials: null };
const tokens = { getAuthToken: () => null, getPairedToken: () => null };

/** Answers the printer's probe and lists one webcam with `address` as its snapshot. */
function listWebcam(address: string) {
  vi.stubGlobal('fetch', async (url: string) => {
    const path = new URL(url).pathname;
    if (path === '/server/info') return Response.json({ result: { klippy_state: 'ready' } });
    if (path === '/server/webcams/list') return Response.json({ result: { webcams: [{ enabled: true, snapshot_url: address }] } });
    return new Response('', { status: 404 });
  });
}

afterEach(() => vi.unstubAllGlobals());

describe('camera addresses', () => {
  it.each([
    ['http', 'http://cam.local:8081/snap.jpg', 'http://cam.local:8081/snap.jpg'],
    ['https', 'HTTPS://cam.local/snap', 'HTTPS://cam.local/snap'],
    ['rtsp', 'rtsp://10.0.0.5:8554/cam', 'rtsp://10.0.0.5:8554/cam'],
    ['rtmp', 'rtmp://10.0.0.5/live/cam', 'rtmp://10.0.0.5/live/cam'],
    ['webrtc', 'webrtc://10.0.0.5:1984/cam', 'webrtc://10.0.0.5:1984/cam'],
    ['ws', 'ws://10.0.0.5:1984/api/ws?src=cam', 'ws://10.0.0.5:1984/api/ws?src=cam'],
    ['relative with a leading slash', '/webcam/?action=snapshot', 'http://10.0.0.5/webcam/?action=snapshot'],
    ['relative without a leading slash', 'webcam/?action=snapshot', 'http://10.0.0.5/webcam/?action=snapshot'],
    ['empty', '', null],
  ])('%s: the same address on the printer page and the fleet tiles', async (_kind, address, expected) => {
    const snapshot = moonrakerCameraPlan({ service: 'mjpegstreamer-adaptive', streamUrl: '', snapshotUrl: address, targetFps: 15 }, HOST);
    const stream = moonrakerCameraPlan({ service: 'mjpegstreamer', streamUrl: address, snapshotUrl: '', targetFps: 15 }, HOST);
    listWebcam(address);
    const tile = await discoverCameraSource(target, tokens);
    expect({ snapshot: snapshot?.url ?? null, stream: stream?.url ?? null, tile: tile === null || tile === 'unknown' ? tile : tile.url }).toEqual({
      snapshot: expected,
      stream: expected,
      tile: expected,
    });
  });
});
