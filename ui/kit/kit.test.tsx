import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { dialogMotion } from './Dialog';
import { hexSegmentsAt, HEX_CYCLE_MS, litVertices } from './HexLoader';
import { Input } from './Input';
import { numberFrameWidth, stepValue } from './numberStep';
import { Sidebar, SidebarProvider, useSidebar } from './Sidebar';
import { Tabs, TabsList, TabsTrigger } from './Tabs';
import { Textarea } from './Textarea';

afterEach(() => {
  localStorage.clear();
  vi.useRealTimers();
});

describe('number input', () => {
  it.each([
    ['9.5', 1, { max: 10 }, 10],
    ['10', 1, { max: 10 }, 10],
    ['', 1, {}, 1],
    ['', -1, {}, -1],
    ['', -1, { min: 0 }, 0],
    ['abc', 1, { step: 'x' }, 1],
    ['1', 1, { step: 0.5 }, 1.5],
  ] as const)('from %j by %i with %j gives %d', (text, direction, limits, result) => {
    expect(stepValue(text, direction, limits)).toBe(result);
  });

  it('grows its frame with the text, never below the size minimum', () => {
    expect(numberFrameWidth('md', 10, 1)).toBe(110);
    expect(numberFrameWidth('md', 40, 5)).toBe(135);
    expect(numberFrameWidth('lg', 0, 0)).toBe(130);
  });

  it('steps through the native setter so a controlled form sees it', () => {
    function Form() {
      const [value, setValue] = useState('9.5');
      return <Input type="number" max={10} value={value} onChange={(e) => setValue(e.target.value)} incrementLabel="plus" />;
    }
    render(<Form />);
    const plus = screen.getByLabelText('plus');
    fireEvent.click(plus);
    expect(screen.getByRole('spinbutton')).toHaveProperty('value', '10');
    fireEvent.click(plus);
    expect(screen.getByRole('spinbutton')).toHaveProperty('value', '10');
    expect(plus.tabIndex).toBe(-1);
  });

  it('ties its message to the input and marks errors', () => {
    render(<Input id="f" label="Name" error="Required" />);
    const input = screen.getByLabelText('Name');
    expect(input.getAttribute('aria-describedby')).toBe('f-message');
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(screen.getByRole('alert').id).toBe('f-message');
  });

  it('switches a password between hidden and shown', () => {
    render(<Input type="password" aria-label="pw" />);
    const toggle = screen.getByRole('button', { name: 'Show password' });
    fireEvent.click(toggle);
    expect(screen.getByLabelText('pw').getAttribute('type')).toBe('text');
    expect(screen.getByRole('button', { name: 'Hide password' }).getAttribute('aria-pressed')).toBe('true');
  });
});

describe('textarea counter', () => {
  it('turns red above 90 % of the maximum', () => {
    render(<Textarea maxLength={100} defaultValue={'a'.repeat(90)} />);
    const counter = screen.getByTestId('textarea-counter');
    expect(counter.textContent).toBe('90/100');
    expect(counter.className).not.toContain('text-invalid');
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'a'.repeat(91) } });
    expect(counter.textContent).toBe('91/100');
    expect(counter.className).toContain('text-invalid');
  });
});

describe('sidebar', () => {
  function Probe() {
    const state = useSidebar();
    return (
      <>
        <Sidebar>items</Sidebar>
        <button onClick={() => state.setPinned(!state.pinned)}>pin</button>
        <output data-testid="state">{JSON.stringify(state)}</output>
      </>
    );
  }
  const state = () => JSON.parse(screen.getByTestId('state').textContent!);
  const panel = () => document.querySelector<HTMLElement>('[data-sidebar-panel]')!;

  beforeEach(() => {
    window.innerWidth = 1280;
  });

  it('starts unpinned and collapsed from storage, expands on hover and collapses 400 ms after leaving', () => {
    vi.useFakeTimers();
    localStorage.setItem('sidebar_pinned', 'false');
    render(
      <SidebarProvider>
        <Probe />
      </SidebarProvider>,
    );
    expect(state()).toMatchObject({ pinned: false, collapsed: true });
    expect(panel().style.width).toBe('56px');
    fireEvent.mouseEnter(panel());
    expect(panel().style.width).toBe('220px');
    fireEvent.mouseLeave(panel());
    act(() => void vi.advanceTimersByTime(399));
    expect(panel().style.width).toBe('220px');
    act(() => void vi.advanceTimersByTime(1));
    expect(panel().style.width).toBe('56px');
  });

  it('pins at once, unpins after 300 ms and stores the flag', () => {
    vi.useFakeTimers();
    render(
      <SidebarProvider>
        <Probe />
      </SidebarProvider>,
    );
    expect(state()).toMatchObject({ pinned: true, collapsed: false });
    fireEvent.click(screen.getByText('pin'));
    expect(localStorage.getItem('sidebar_pinned')).toBe('false');
    expect(state().collapsed).toBe(false);
    act(() => void vi.advanceTimersByTime(300));
    expect(state().collapsed).toBe(true);
    fireEvent.click(screen.getByText('pin'));
    expect(state()).toMatchObject({ pinned: true, collapsed: false });
  });

  it('uses the drawer below 768 px and closes it when the window widens', () => {
    window.innerWidth = 767;
    function Opener() {
      const { setMobileOpen } = useSidebar();
      return <button onClick={() => setMobileOpen(true)}>open</button>;
    }
    render(
      <SidebarProvider>
        <Probe />
        <Opener />
      </SidebarProvider>,
    );
    expect(state().isMobile).toBe(true);
    fireEvent.click(screen.getByText('open'));
    expect(state().mobileOpen).toBe(true);
    window.innerWidth = 768;
    act(() => void window.dispatchEvent(new Event('resize')));
    expect(state()).toMatchObject({ isMobile: false, mobileOpen: false });
  });

  it('throws outside its provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow('useSidebar must be used within a SidebarProvider');
  });
});

describe('motion rules', () => {
  it('keeps full-window dialogs still vertically and drops offsets under reduced motion', () => {
    expect(dialogMotion('md', false).initial).toMatchObject({ y: 28, scale: 0.94 });
    expect(dialogMotion('full', false).initial).toMatchObject({ y: 0 });
    expect(dialogMotion('md', true).initial).toMatchObject({ y: 0, scale: 1 });
  });

  it('shows no sliding indicator for pills', () => {
    render(
      <Tabs defaultValue="a" variant="pills">
        <TabsList>
          <TabsTrigger value="a">A</TabsTrigger>
        </TabsList>
      </Tabs>,
    );
    expect(document.querySelector('[data-tab-indicator]')).toBeNull();
    cleanup();
    render(
      <Tabs defaultValue="a">
        <TabsList>
          <TabsTrigger value="a">A</TabsTrigger>
        </TabsList>
      </Tabs>,
    );
    expect(document.querySelector('[data-tab-indicator]')).not.toBeNull();
  });

  it('draws, holds, erases and rests the loader hexagon in one 5 s cycle', () => {
    expect(HEX_CYCLE_MS).toBe(5000);
    expect(hexSegmentsAt(0)[0]).toEqual({ from: 0, to: 0 });
    expect(hexSegmentsAt(380)[0]).toEqual({ from: 0, to: 1 });
    expect(hexSegmentsAt(2500).every((s) => s.from === 0 && s.to === 1)).toBe(true);
    expect(litVertices(hexSegmentsAt(2500)).every(Boolean)).toBe(true);
    expect(litVertices(hexSegmentsAt(4900)).some(Boolean)).toBe(false);
    const drawingSecond = hexSegmentsAt(500);
    expect(litVertices(drawingSecond).slice(0, 3)).toEqual([true, true, false]);
  });
});
