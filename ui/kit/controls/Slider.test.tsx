import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Slider } from './Slider';

// A 310 px track from x = 0: with the 5 px caps, value v of 0..100 sits at 5 + 3v.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    if (this.hasAttribute('data-slider-thumb')) return new DOMRect(-100, 0, 24, 24);
    return new DOMRect(0, 0, 310, 24);
  });
});
afterEach(() => {
  vi.restoreAllMocks();
});

const root = () => document.querySelector('[data-orientation]') as HTMLElement;
const pointer = (type: string, x: number, extra: Record<string, unknown> = {}) =>
  fireEvent[type as 'pointerDown'](root(), { clientX: x, clientY: 0, pointerId: 1, button: 0, pointerType: 'mouse', ...extra });

describe('Slider', () => {
  it('moves by keys on the step grid', () => {
    const change = vi.fn();
    const commit = vi.fn();
    render(<Slider min={0} max={10} step={3} defaultValue={[0]} onValueChange={change} onValueCommit={commit} aria-label="s" />);
    const input = screen.getByLabelText('s');
    fireEvent.keyDown(input, { key: 'End' });
    expect(change).toHaveBeenLastCalledWith([9]);
    expect(commit).toHaveBeenLastCalledWith([9]);
    fireEvent.keyDown(input, { key: 'ArrowLeft' });
    expect(change).toHaveBeenLastCalledWith([6]);
    fireEvent.keyDown(input, { key: 'Home' });
    expect(change).toHaveBeenLastCalledWith([0]);
    change.mockClear();
    fireEvent.keyDown(input, { key: 'Home' });
    expect(change).not.toHaveBeenCalled();
  });

  it('drags past the end without leaving the top step, and commits once', () => {
    const change = vi.fn();
    const commit = vi.fn();
    render(<Slider defaultValue={[50]} onValueChange={change} onValueCommit={commit} />);
    pointer('pointerDown', 155);
    expect(root().hasAttribute('data-dragging')).toBe(true);
    pointer('pointerMove', 800);
    pointer('pointerUp', 800);
    expect(change).toHaveBeenLastCalledWith([100]);
    expect(commit).toHaveBeenCalledTimes(1);
    expect(commit).toHaveBeenCalledWith([100]);
  });

  it('restores the start value on Escape and commits nothing', () => {
    const change = vi.fn();
    const commit = vi.fn();
    render(<Slider defaultValue={[50]} onValueChange={change} onValueCommit={commit} aria-label="s" />);
    pointer('pointerDown', 155);
    pointer('pointerMove', 215);
    expect(change).toHaveBeenLastCalledWith([70]);
    fireEvent.keyDown(screen.getByLabelText('s'), { key: 'Escape' });
    expect(change).toHaveBeenLastCalledWith([50]);
    expect(commit).not.toHaveBeenCalled();
  });

  it('reports a tap on the track, but not a tap at the value itself', () => {
    const change = vi.fn();
    const commit = vi.fn();
    render(<Slider defaultValue={[50]} onValueChange={change} onValueCommit={commit} />);
    pointer('pointerDown', 155, { pointerType: 'touch' });
    pointer('pointerUp', 155, { pointerType: 'touch' });
    expect(change).not.toHaveBeenCalled();
    pointer('pointerDown', 35, { pointerType: 'touch' });
    pointer('pointerUp', 35, { pointerType: 'touch' });
    expect(change).toHaveBeenLastCalledWith([10]);
    expect(commit).toHaveBeenLastCalledWith([10]);
  });

  it('lets a mostly vertical touch scroll the page', () => {
    const change = vi.fn();
    render(<Slider defaultValue={[50]} onValueChange={change} />);
    pointer('pointerDown', 100, { pointerType: 'touch' });
    fireEvent.pointerMove(root(), { clientX: 103, clientY: 10, pointerId: 1, pointerType: 'touch' });
    pointer('pointerUp', 103, { pointerType: 'touch' });
    expect(change).not.toHaveBeenCalled();
    expect(root().hasAttribute('data-dragging')).toBe(false);
  });
});
