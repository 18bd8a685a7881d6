import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { i18n, initI18n } from '../services/i18n';
import { productionTexts } from '../production/texts';
import { dockTexts } from './dock/texts';
import { spoolLook } from '../services/printers/spoolLook';
import type { RackHover } from './rack/rackMotion';
import type { RackSpool } from './rack/rackStock';
import { RackTags, type RackControl } from './RackTags';

initI18n([dockTexts, productionTexts]);

function fakeControl() {
  const frames = new Set<() => void>();
  const focus = new Set<(v: boolean) => void>();
  const hover = new Set<(v: RackHover) => void>();
  const control = {
    subscribe: (l: () => void) => (frames.add(l), () => void frames.delete(l)),
    project: (x: number, y: number, z: number) => ({ x: 100 * x, y: 400 - 100 * y, behind: z > 50 }),
    flightRef: { current: { from: 0, fromGap: 0, to: 1, progress: 1, zoom: 1 } },
    flyToRack: vi.fn(),
    rackTop: () => ({ x: 3, y: 2.645, z: 0 }),
    spoolTop: (code: string) => (code === 'S2' ? { x: 2.5, y: 1.2, z: 0.3 } : null),
    rackFocusRef: { current: false as boolean },
    subscribeRackFocus: (l: (v: boolean) => void) => (focus.add(l), () => void focus.delete(l)),
    rackHoverRef: { current: null as RackHover },
    subscribeRackHover: (l: (v: RackHover) => void) => (hover.add(l), () => void hover.delete(l)),
  } satisfies RackControl;
  return {
    control,
    frame: () => act(() => frames.forEach((l) => l())),
    setTarget: (v: boolean) => act(() => ((control.rackFocusRef.current = v), focus.forEach((l) => l(v)))),
    setHover: (v: RackHover) => act(() => ((control.rackHoverRef.current = v), hover.forEach((l) => l(v)))),
  };
}

const spool = (code: string, number: number | null, remaining: number): RackSpool => ({
  code,
  title: 'Acme Shade',
  material: 'PETG',
  number,
  remainingG: remaining,
  look: spoolLook({ state: 'in_stock', remaining_g: remaining, net_weight_g: 1000, color_hex: '#FF8000' }),
});

describe('rack tag and spool label', () => {
  it('sums the stock above the rack, dims as the camera zooms, and offers to open the stock while the rack is the target', async () => {
    await i18n.changeLanguage('en');
    const scene = fakeControl();
    const onOpen = vi.fn();
    render(<RackTags control={scene.control} rack={{ spools: [spool('S1', 1, 750), spool('S2', 2, 500)], total: 170, totalGrams: 21_480 }} onOpen={onOpen} />);
    scene.frame();
    const place = screen.getByTestId('rack-tag-place');
    expect(place.style.transform).toBe('translate(300.0px, 115.5px) translate(-50%, -100%)');
    expect(place.style.visibility).toBe('visible');
    expect(place.style.opacity).toBe('0.55');
    expect(screen.getByTestId('rack-tag').getAttribute('aria-label')).toBe('Filament stock: 170 spools · 21.48 kg');
    expect(screen.getByTestId('rack-tag').textContent).toContain('5 more');
    expect(screen.queryByTestId('rack-open')).toBeNull();

    scene.setTarget(true);
    scene.frame();
    expect(place.style.opacity).toBe('1');
    // Kept clear of the page top: 84 px plus the tag's height (0 here) at least.
    scene.control.rackTop = () => ({ x: 3, y: 4, z: 0 });
    scene.frame();
    expect(place.style.transform).toBe('translate(300.0px, 84.0px) translate(-50%, -100%)');
    screen.getByTestId('rack-open').click();
    expect(onOpen).toHaveBeenCalledTimes(1);
  });

  it('labels the hovered spool at its top with number, title, material and the mass left', async () => {
    await i18n.changeLanguage('ru');
    const scene = fakeControl();
    render(<RackTags control={scene.control} rack={{ spools: [spool('S1', 1, 750), spool('S2', 12, 500)], total: 2, totalGrams: 1250 }} onOpen={() => undefined} />);
    expect(screen.queryByTestId('spool-label')).toBeNull();
    scene.setHover({ kind: 'spool', code: 'S2' });
    scene.frame();
    const label = screen.getByTestId('spool-label');
    expect([...label.children].map((c) => c.textContent)).toEqual(['№ 12 · Acme Shade', 'PETG · 500 г']);
    expect(label.style.transform).toBe('translate(250.0px, 275.0px) translate(-50%, -100%)');
    scene.setHover({ kind: 'rack' });
    expect(screen.queryByTestId('spool-label')).toBeNull();
  });
});
