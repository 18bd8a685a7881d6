// The player's video element, as the tests that play a recording read it.
import { waitFor, type App } from './harness.ts';

/** A page script line that names the player's video element `v`. */
export const videoElement = `const v = document.querySelector('[data-testid="player-video"]');`;

const playing = `${videoElement} return !!v && v.videoWidth > 0 && v.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA && v.currentTime > 0;`;

const state = `${videoElement}
  return v ? JSON.stringify({ src: v.currentSrc.slice(0, 40), readyState: v.readyState, networkState: v.networkState, paused: v.paused, currentTime: v.currentTime,
    error: v.error ? v.error.code + ' ' + v.error.message : null, buffered: [...Array(v.buffered.length).keys()].map((i) => [v.buffered.start(i), v.buffered.end(i)]) }) : 'no video element';`;

/**
 * Waits until the player's video plays: frames decoded and the clock past the first one. On a loaded
 * machine WebKit's software pipeline was seen to stop at 0.19 s with the whole file buffered and no
 * error, so the clock is not asked to run further. A time-out says what the media element reports.
 */
export async function videoPlays(app: App, timeoutMs?: number): Promise<void> {
  await waitFor(
    'the video plays',
    async () => ((await app.run<boolean>(playing)) ? true : undefined),
    timeoutMs,
    async () => `the video: ${await app.run<string>(state)}`,
  );
}
