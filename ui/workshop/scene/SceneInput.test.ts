// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { probeReading, SceneInput, type InputHandlers } from './SceneInput';

describe('floor probe reading', () => {
  it.each<[string, number, number, number, { x: string; y: string; height: string }]>([
    ['the centre', 0, 0, 0, { x: '150.0', y: '150.0', height: '+0.000' }],
    ['a raised point', 1.25, -0.5, 0.0123, { x: '200.0', y: '130.0', height: '+0.006' }],
    ['a sunken point', -3.7, 2.02, -0.1, { x: '2.0', y: '230.8', height: '−0.050' }],
    ['a dip too small to show keeps the plus', 0.01, 0.01, -0.0004, { x: '150.4', y: '150.4', height: '+0.000' }],
  ])('%s', (_, x, z, height, reading) => {
    expect(probeReading(x, z, height)).toEqual(reading);
  });
});

function pointer(type: string, init: { x: number; y: number; buttons?: number; button?: number; id?: number; kind?: string }): Event {
  const event = new MouseEvent(type, { clientX: init.x, clientY: init.y, buttons: init.buttons ?? 0, button: init.button ?? 0, bubbles: true });
  Object.defineProperty(event, 'pointerId', { value: init.id ?? 1 });
  Object.defineProperty(event, 'pointerType', { value: init.kind ?? 'mouse' });
  return event;
}

describe('scene input', () => {
  let input: SceneInput | null = null;
  afterEach(() => {
    input?.dispose();
    document.body.innerHTML = '';
  });

  function setUp() {
    const canvas = document.createElement('canvas');
    canvas.setPointerCapture = () => undefined;
    document.body.append(canvas);
    const handlers: InputHandlers = { onDrag: vi.fn(), onDragEnd: vi.fn(), onClick: vi.fn() };
    input = new SceneInput(canvas, handlers, () => 1000);
    return { canvas, handlers };
  }

  it('turns a press into a click unless it travels more than 6 px', () => {
    const { canvas, handlers } = setUp();
    canvas.dispatchEvent(pointer('pointerdown', { x: 100, y: 100, buttons: 1 }));
    canvas.dispatchEvent(pointer('pointermove', { x: 104, y: 104, buttons: 1 }));
    expect(handlers.onDrag).not.toHaveBeenCalled();
    canvas.dispatchEvent(pointer('pointerup', { x: 104, y: 104 }));
    expect(handlers.onClick).toHaveBeenCalledWith(104, 104, false);

    canvas.dispatchEvent(pointer('pointerdown', { x: 100, y: 100, buttons: 1 }));
    canvas.dispatchEvent(pointer('pointermove', { x: 107, y: 100, buttons: 1 }));
    canvas.dispatchEvent(pointer('pointermove', { x: 120, y: 90, buttons: 1 }));
    expect(handlers.onDrag).toHaveBeenNthCalledWith(1, 7, 0, true, false);
    expect(handlers.onDrag).toHaveBeenNthCalledWith(2, 20, -10, false, false);
    expect(input!.isDragging()).toBe(true);
    canvas.dispatchEvent(pointer('pointerup', { x: 120, y: 90 }));
    expect(handlers.onDragEnd).toHaveBeenCalledTimes(1);
    expect(handlers.onClick).toHaveBeenCalledTimes(1);
  });

  it.each<[string, Event]>([
    ['a move with no button held', pointer('pointermove', { x: 140, y: 100, buttons: 0 })],
    ['a lost capture', new Event('lostpointercapture')],
    ['a cancelled pointer', new Event('pointercancel')],
  ])('ends a drag on %s', (_, ending) => {
    const { canvas, handlers } = setUp();
    canvas.dispatchEvent(pointer('pointerdown', { x: 100, y: 100, buttons: 1 }));
    canvas.dispatchEvent(pointer('pointermove', { x: 130, y: 100, buttons: 1 }));
    canvas.dispatchEvent(ending);
    expect(handlers.onDragEnd).toHaveBeenCalledTimes(1);
    expect(input!.isDragging()).toBe(false);
  });

  it('ignores other buttons and marks touch presses', () => {
    const { canvas, handlers } = setUp();
    canvas.dispatchEvent(pointer('pointerdown', { x: 10, y: 10, button: 2, buttons: 2 }));
    canvas.dispatchEvent(pointer('pointerup', { x: 10, y: 10 }));
    expect(handlers.onClick).not.toHaveBeenCalled();
    canvas.dispatchEvent(pointer('pointerdown', { x: 10, y: 10, kind: 'touch', id: 7 }));
    canvas.dispatchEvent(pointer('pointermove', { x: 30, y: 10, kind: 'touch', id: 7 }));
    expect(handlers.onDrag).toHaveBeenCalledWith(20, 0, true, true);
  });

  it('records when the pointer moved and input came', () => {
    const { canvas } = setUp();
    expect(input!.pointer.isInWindow).toBe(false);
    canvas.dispatchEvent(pointer('pointermove', { x: 50, y: 60 }));
    expect(input!.pointer).toMatchObject({ x: 50, y: 60, movedAt: 1000, inputAt: 1000, isInWindow: true });
    expect(input!.takeMoved()).toBe(true);
    expect(input!.takeMoved()).toBe(false);
    expect(input!.isOverCanvas).toBe(true);
  });
});
