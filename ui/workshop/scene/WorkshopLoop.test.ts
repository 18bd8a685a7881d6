// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { layoutPrinters } from '../layout';
import type { PrinterView } from '../viewModel';
import type { RackStock } from '../rack/rackStock';
import type { LoopSettings, LoopSignals } from './WorkshopLoop';

// The drawing is WebGL; the loop is tested against a renderer that records what it is asked.
const drawn = vi.hoisted(() => ({
  frames: 0,
  failWith: null as string | null,
  pick: null as string | null,
  pickAny: null as { kind: 'printer'; id: string } | { kind: 'rack' } | { kind: 'spool'; code: string } | null,
  floor: { x: 1, z: 2 } as { x: number; z: number } | null,
  ripples: 0,
  rack: null as unknown,
  corner: -1,
}));
vi.mock('./WorkshopRenderer', () => ({
  WorkshopRenderer: class {
    setSize() {}
    resize() {}
    setCorner(radius: number) {
      drawn.corner = radius;
    }
    onRackFailed() {}
    onShaderError() {}
    setRack(stock: unknown) {
      drawn.rack = stock;
    }
    setRackHovered() {}
    setRackReduced() {}
    isRackBusy() {
      return false;
    }
    pickAny() {
      return drawn.pickAny;
    }
    showToy() {}
    hideToy() {}
    aspect() {
      return 1.6;
    }
    setCamera() {}
    setLook() {}
    setPrinters() {}
    setQuality() {}
    setStill() {}
    setPointer() {}
    addRipple() {
      drawn.ripples += 1;
    }
    floorPoint() {
      return drawn.floor;
    }
    distanceTo() {
      return 10;
    }
    probeHeight() {
      return 0.01;
    }
    pick() {
      return drawn.pick;
    }
    project() {
      return { x: 0, y: 0, behind: false };
    }
    render() {
      if (drawn.failWith) throw new Error(drawn.failWith);
      drawn.frames += 1;
    }
    dispose() {}
  },
}));

const { WorkshopLoop } = await import('./WorkshopLoop');
const { cardCorner } = await import('./cardCorner');
const { logger } = await import('../../framework/logger');

const stock: RackStock = {
  spools: [
    {
      code: 'S1',
      title: 'Maker PLA',
      material: 'PLA',
      number: 1,
      remainingG: 500,
      look: { fill: 0.5, color: '#ff0000', scale: 1, isLow: false, isEmpty: false, isWrittenOff: false },
    },
  ],
  total: 1,
  totalGrams: 500,
};

const views = (n: number): PrinterView[] => layoutPrinters(n).map((spot, i) => ({ id: `p${i + 1}`, shape: 'open', state: 'idle', hover: 0, ...spot }) as unknown as PrinterView);

let frameCallbacks: FrameRequestCallback[] = [];
let now = 0;

/** Runs display frame callbacks every `period` ms for `ms` ms; returns the frames drawn. */
function run(ms: number, period = 1000 / 60): number {
  const before = drawn.frames;
  const end = now + ms;
  while (now < end) {
    now += period;
    const due = frameCallbacks;
    frameCallbacks = [];
    for (const callback of due) callback(now);
  }
  return drawn.frames - before;
}

const settings = (change: Partial<LoopSettings> = {}): LoopSettings => ({
  views: views(3),
  stillScene: false,
  isResting: false,
  onBattery: false,
  reducedMotion: false,
  look: 'contour',
  menu: null,
  sideInset: 0,
  rack: null,
  ...change,
});

function start(change: Partial<LoopSettings> = {}) {
  const signals: LoopSignals = {
    focus: vi.fn(),
    hover: vi.fn(),
    frame: vi.fn(),
    tap: vi.fn(),
    probe: vi.fn(),
    fail: vi.fn(),
    rackFocus: vi.fn(),
    rackHover: vi.fn(),
    spoolOpen: vi.fn(),
    rackOpen: vi.fn(),
    rackFailed: vi.fn(),
  };
  const canvas = document.createElement('canvas');
  canvas.setPointerCapture = () => undefined;
  document.body.append(canvas);
  const loop = new WorkshopLoop(canvas, settings(change), signals);
  return { loop, signals, canvas };
}

describe('workshop loop', () => {
  beforeEach(() => {
    Object.assign(drawn, { frames: 0, failWith: null, pick: null, pickAny: null, floor: { x: 1, z: 2 }, ripples: 0, rack: null });
    frameCallbacks = [];
    now = 0;
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frameCallbacks.push(callback));
    vi.stubGlobal('cancelAnimationFrame', () => {
      frameCallbacks = [];
    });
    vi.stubGlobal(
      'ResizeObserver',
      class {
        observe() {}
        disconnect() {}
      },
    );
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    document.body.innerHTML = '';
  });

  it.each<[string, Partial<LoopSettings>, number, number]>([
    ['a live idle scene draws at the calm rate', {}, 28, 31],
    ['on battery it draws 15 a second', { onBattery: true }, 14, 16],
    ['a calm scene with the pointer resting draws nothing', { stillScene: true }, 0, 0],
  ])('%s', (_, change, least, most) => {
    const { loop } = start(change);
    run(3000);
    const frames = run(1000);
    expect(frames).toBeGreaterThanOrEqual(least);
    expect(frames).toBeLessThanOrEqual(most);
    loop.dispose();
  });

  it('flies at 60 frames a second even in a calm scene, tells the focus and stops after landing', () => {
    const { loop, signals } = start({ stillScene: true });
    run(3000);
    loop.flyTo('p2');
    expect(signals.focus).toHaveBeenLastCalledWith('p2');
    expect(run(500)).toBeGreaterThanOrEqual(29);
    expect(loop.isFlying()).toBe(true);
    run(5000);
    expect(loop.isFlying()).toBe(false);
    expect(run(1000)).toBe(0);
    expect(signals.frame).toHaveBeenLastCalledWith(expect.objectContaining({ to: 2 }));
    loop.dispose();
  });

  it('walks the stops with next and prev, without wrapping, and zooms out to the overview', () => {
    const { loop, signals } = start();
    const focus = signals.focus as ReturnType<typeof vi.fn>;
    for (const action of ['next', 'next', 'next', 'next', 'prev', 'zoomOut', 'prev'] as const) loop.act(action);
    expect(focus.mock.calls.map((c) => c[0])).toEqual(['p1', 'p2', 'p3', 'p2', null]);
    loop.dispose();
  });

  it('sends the camera to the overview when the focused printer leaves the list', () => {
    const { loop, signals } = start();
    loop.flyTo('p3');
    run(5000);
    loop.update({ views: views(2) });
    expect(signals.focus).toHaveBeenLastCalledWith(null);
    run(50);
    expect(signals.frame).toHaveBeenLastCalledWith(expect.objectContaining({ from: -1, to: 0 }));
    loop.dispose();
  });

  it('keeps the focus on a printer that moved to another stop', () => {
    const { loop, signals } = start();
    loop.flyTo('p3');
    run(5000);
    const six = views(6);
    loop.update({ views: [...views(3).slice(0, 2), ...six.slice(2)].map((v, i) => ({ ...v, ...six[i]! })) });
    expect(signals.focus).toHaveBeenLastCalledWith('p3');
    run(50);
    expect(signals.frame).toHaveBeenLastCalledWith(expect.objectContaining({ to: six[2]!.stop }));
    loop.dispose();
  });

  it('tours the printers in rest mode every 11 s and ignores flights meanwhile', () => {
    const { loop, signals } = start();
    const focus = signals.focus as ReturnType<typeof vi.fn>;
    expect(drawn.corner, 'the card cuts the canvas to its rounded corners').toBe(cardCorner(false));
    loop.update({ isResting: true });
    expect(drawn.corner, 'resting, the scene fills the window without corners').toBe(0);
    expect(focus).toHaveBeenLastCalledWith('p1');
    loop.flyTo('p3');
    loop.act('next');
    expect(focus).toHaveBeenLastCalledWith('p1');
    // Frames come at the rest rate with dt capped at 0.1 s: step long enough for 11 s of tour time.
    run(11_500, 1000 / 60);
    expect(focus).toHaveBeenLastCalledWith('p2');
    run(23_000, 1000 / 60);
    expect(focus.mock.calls.map((c) => c[0])).toEqual(['p1', 'p2', 'p3', 'p1']);
    loop.update({ isResting: false });
    expect(focus).toHaveBeenLastCalledWith(null);
    expect(drawn.corner).toBe(cardCorner(false));
    loop.dispose();
  });

  it('reports each failing frame message once, pauses, and fails the scene on the fifth in a row', () => {
    const error = vi.spyOn(logger, 'error').mockImplementation(() => undefined);
    const { signals } = start();
    drawn.failWith = 'boom';
    run(1200);
    expect(signals.fail).not.toHaveBeenCalled();
    const failures = error.mock.calls.filter((c) => c[0] === '[workshop] кадр не нарисован:');
    expect(failures).toHaveLength(1);
    run(2000);
    expect(signals.fail).toHaveBeenCalledTimes(1);
    expect(frameCallbacks).toEqual([]);
  });

  it('fails the scene when the graphics context is lost', () => {
    const { canvas, signals } = start();
    const lost = new Event('webglcontextlost', { cancelable: true });
    canvas.dispatchEvent(lost);
    expect(lost.defaultPrevented).toBe(true);
    expect(signals.fail).toHaveBeenCalledWith(new Error('контекст WebGL потерян'));
  });

  it.each<[string, Partial<LoopSettings>, number]>([
    ['a floor click ripples and probes', {}, 1],
    ['reduced motion probes without a ripple', { reducedMotion: true }, 0],
  ])('%s', (_, change, ripples) => {
    const { loop, canvas, signals } = start(change);
    const press = (type: string) => {
      const event = new MouseEvent(type, { clientX: 50, clientY: 50, buttons: type === 'pointerdown' ? 1 : 0, bubbles: true });
      Object.defineProperties(event, { pointerId: { value: 1 }, pointerType: { value: 'mouse' } });
      canvas.dispatchEvent(event);
    };
    press('pointerdown');
    press('pointerup');
    expect(signals.probe).toHaveBeenCalledWith({ x: '190.0', y: '230.0', height: '+0.005' });
    expect(drawn.ripples).toBe(ripples);
    drawn.pick = 'p2';
    press('pointerdown');
    press('pointerup');
    expect(signals.focus).toHaveBeenLastCalledWith('p2');
    loop.dispose();
  });

  it('goes to the rack with "prev" at the overview and back with "zoomOut"; "next" there goes to printer 1', () => {
    const { loop, signals } = start({ rack: stock });
    expect(drawn.rack).toBe(stock);
    loop.act('prev');
    expect(signals.rackFocus).toHaveBeenLastCalledWith(true);
    run(3000);
    expect(signals.frame).toHaveBeenLastCalledWith(expect.objectContaining({ to: -2 }));
    loop.act('prev');
    loop.act('zoomIn');
    expect(signals.rackFocus).toHaveBeenCalledTimes(1);
    loop.act('zoomOut');
    expect(signals.rackFocus).toHaveBeenLastCalledWith(false);
    loop.act('prev');
    loop.act('next');
    expect(signals.focus).toHaveBeenLastCalledWith('p1');
    loop.dispose();
  });

  it('flies to the rack on a rack click, opens a spool or the inventory there, and leaves it on a floor click', () => {
    const { loop, canvas, signals } = start({ rack: stock });
    const click = () => {
      for (const type of ['pointerdown', 'pointerup']) {
        const event = new MouseEvent(type, { clientX: 50, clientY: 50, buttons: type === 'pointerdown' ? 1 : 0, bubbles: true });
        Object.defineProperties(event, { pointerId: { value: 1 }, pointerType: { value: 'mouse' } });
        canvas.dispatchEvent(event);
      }
    };
    drawn.pickAny = { kind: 'spool', code: 'S1' };
    click();
    expect(signals.rackFocus).toHaveBeenLastCalledWith(true);
    expect(signals.spoolOpen).not.toHaveBeenCalled();
    run(3000);
    click();
    expect(signals.spoolOpen).toHaveBeenCalledWith('S1');
    drawn.pickAny = { kind: 'rack' };
    click();
    expect(signals.rackOpen).toHaveBeenCalledTimes(1);
    drawn.pickAny = null;
    click();
    expect(signals.rackFocus).toHaveBeenLastCalledWith(false);
    loop.dispose();
  });

  it('has no rack stop without a stock', () => {
    const { loop, signals } = start();
    loop.act('prev');
    loop.flyToRack();
    expect(signals.rackFocus).not.toHaveBeenCalled();
    loop.dispose();
  });
});
