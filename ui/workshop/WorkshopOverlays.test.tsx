import { render, screen } from '@testing-library/react';
import { useRef } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, it, vi } from 'vitest';
vi.mock('../services/session/AuthProvider', () => ({ useAuth: () => ({ authToken: null }) }));

import { initI18n } from '../services/i18n';
import { dockTexts } from './dock/texts';
import type { PrinterView } from './viewModel';
import { WorkshopOverlays, type RingKeys } from './WorkshopOverlays';

initI18n([dockTexts]);

const view = (id: string, stop: number) =>
  ({
    kind: 'moonraker',
    id,
    x: stop * 3,
    z: 0,
    yaw: 0,
    row: 0,
    stop,
    shape: 'open',
    state: 'idle',
    reasonKey: null,
    name: `Printer ${id}`,
    live: {},
    progress: 0,
    hover: 0,
    part: null,
    partColor: null,
    isOffProduction: false,
    isBedKnownClear: false,
  }) as unknown as PrinterView;
/** Views in tour order: stops follow the list. */
const tour = (...ids: string[]) => ids.map((id, i) => view(id, i + 1));
const noop = () => undefined;

function Page({ views, focusedId }: { views: PrinterView[]; focusedId: string | null }) {
  const root = useRef<HTMLDivElement>(null);
  const controls = useRef<HTMLDivElement>(null);
  const keys = useRef<RingKeys>(null);
  return (
    <div ref={root}>
      <div ref={controls}>
        <button>toggle</button>
      </div>
      <WorkshopOverlays
        control={null}
        views={views}
        printers={[]}
        rootRef={root}
        controlsRef={controls}
        focusedId={focusedId}
        dockOpen={false}
        authToken={() => null}
        overview={null}
        wantsOverview={false}
        busy={new Set()}
        faultId={null}
        onRun={noop}
        onFocusDock={noop}
        onAddPrinter={noop}
        rack={null}
        onRackOpen={noop}
        keysRef={keys}
        onRingChange={noop}
      />
    </div>
  );
}

const focusedTestId = () => (document.activeElement as HTMLElement | null)?.dataset.testid ?? document.activeElement?.textContent;

describe('keyboard focus on the tags', () => {
  it.each<[string, string[], string, string[], string | null, string | undefined]>([
    ["the removed tag's place goes to the next one in the tour", ['a', 'b', 'c'], 'b', ['a', 'c'], null, 'workshop-tag-c'],
    ["the last tag removed: the focused printer's tag", ['a', 'b', 'c'], 'c', ['a', 'b'], 'a', 'workshop-tag-a'],
    ['the last tag removed, nothing focused: the add button', ['a', 'b'], 'b', ['a'], null, 'workshop-add'],
    ['every tag removed: the first control', ['a'], 'a', [], null, 'toggle'],
    ['another tag removed: the focus stays', ['a', 'b', 'c'], 'c', ['a', 'c'], null, 'workshop-tag-c'],
  ])('%s', (_, before, focused, after, focusedPrinter, expected) => {
    const { rerender } = render(
      <MemoryRouter>
        <Page views={tour(...before)} focusedId={focusedPrinter} />
      </MemoryRouter>,
    );
    screen.getByTestId(`workshop-tag-${focused}`).focus();
    rerender(
      <MemoryRouter>
        <Page views={tour(...after)} focusedId={focusedPrinter} />
      </MemoryRouter>,
    );
    expect(focusedTestId()).toBe(expected);
  });
});
