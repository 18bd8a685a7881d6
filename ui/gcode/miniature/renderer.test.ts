// @vitest-environment jsdom
import { BufferGeometry } from 'three';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Miniature } from '../../services/gcode/miniature/build';
import { freshMotion, stillMotion } from './motion';
import { attachCard } from './renderer';

// jsdom has no WebGL: the renderer is a stand-in that records its release.
const renderers = vi.hoisted(() => [] as { dispose: () => void; forceContextLoss: () => void }[]);
vi.mock('three', async (original) => ({
  ...(await original<typeof import('three')>()),
  WebGLRenderer: class {
    domElement = document.createElement('canvas');
    dispose = vi.fn();
    forceContextLoss = vi.fn();
    setPixelRatio() {}
    setClearColor() {}
    setSize(width: number, height: number) {
      [this.domElement.width, this.domElement.height] = [width, height];
    }
    render() {}
    constructor() {
      renderers.push(this);
    }
  },
}));

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('miniature card', () => {
  const data = {} as Miniature;

  it('shows the still picture at the progress under reduced motion, and animates new data in otherwise', () => {
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: query === '(prefers-reduced-motion: reduce)' }));
    const { card, detach } = attachCard(document.createElement('canvas'));
    card.update({ data, progress: 0.4, paused: false, active: true });
    expect(card.motion).toEqual(stillMotion(0.4));
    expect(card.moving).toBe(false);

    vi.stubGlobal('matchMedia', () => ({ matches: false }));
    card.update({ data: { ...data }, progress: 0.4, paused: false, active: true });
    expect(card.motion).toEqual(freshMotion());
    expect(card.moving).toBe(true);
    // Only new data starts from an empty part.
    const moved = { ...card.motion, shown: 0.3 };
    card.motion = moved;
    card.update({ ...card.inputs, paused: true });
    expect(card.motion).toBe(moved);
    detach();
  });
});

describe('shared miniature renderer', () => {
  // Frames run when the test says, each card 200 × 120 with a 2D context that draws nothing.
  function frames() {
    let queued: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => queued.push(callback));
    vi.stubGlobal('cancelAnimationFrame', () => (queued = []));
    vi.stubGlobal('matchMedia', () => ({ matches: true }));
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ clearRect() {}, drawImage() {} } as unknown as CanvasRenderingContext2D);
    return () => {
      const run = queued;
      queued = [];
      for (const callback of run) callback(performance.now());
    };
  }
  function card() {
    const canvas = document.createElement('canvas');
    Object.defineProperties(canvas, { clientWidth: { value: 200 }, clientHeight: { value: 120 } });
    const attached = attachCard(canvas);
    attached.card.update({ data: null, progress: 0.5, paused: false, active: false });
    return attached;
  }

  it('is made for the first card and released with the last, its context lost and its uploads disposed', () => {
    const frame = frames();
    const disposed = vi.spyOn(BufferGeometry.prototype, 'dispose');
    renderers.length = 0;
    const one = card();
    const two = card();
    frame();
    expect(renderers, 'one renderer, made for the first card (none kept from earlier cards)').toHaveLength(1);

    one.detach();
    expect(renderers[0]!.dispose, 'released while a card remains').not.toHaveBeenCalled();
    two.detach();
    expect(renderers[0]!.dispose, 'renderer released with the last card').toHaveBeenCalled();
    expect(renderers[0]!.forceContextLoss, 'context lost with the last card').toHaveBeenCalled();
    // The bed drawn under both cards: its body and top.
    expect(disposed, 'uploaded bed geometries disposed').toHaveBeenCalledTimes(2);

    const three = card();
    frame();
    expect(renderers).toHaveLength(2);
    three.detach();
  });
});
