// Where a printer's camera answers: the camera server's ports, stream and
// frame address, the companion's camera paths, and the absolute form of a
// webcam address that Moonraker lists. The printer page's camera stage and
// the fleet's camera tiles both read these.

/** Ports probed for the camera server, in order; the first is taken when none answers. */
export const CAMERA_SERVER_PORTS = [8080];
export const CAMERA_STREAM_NAME = 'camera1';

/** The camera server's base address on a printer's host. */
export const cameraServerUrl = (host: string, port: number = CAMERA_SERVER_PORTS[0]!): string => `http://${host}:${port}`;

export const cameraFrameUrl = (base: string, source = CAMERA_STREAM_NAME): string => `${base}/api/frame.jpeg?src=${encodeURIComponent(source)}`;

export const companionCameraPath = (kind: string): string => (kind === 'snapshot' ? '/quorvane/camera/snapshot' : '/quorvane/camera/stream');

/**
 * A webcam address as the page loads it: an address with a scheme (http, https,
 * rtsp, ws, …) is kept as it is, a relative one is a plain-HTTP path on the
 * printer's host, and an empty one stays empty.
 */
export function absoluteCameraUrl(address: string, host: string): string {
  if (address === '') return '';
  if (/^[a-z][a-z0-9+.-]*:\/\//i.test(address)) return address;
  return `http://${host}${address.startsWith('/') ? '' : '/'}${address}`;
}
