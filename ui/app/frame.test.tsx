import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useEffect, type ReactNode } from 'react';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const fleet = vi.hoisted(() => ({ value: { printers: [] as Record<string, unknown>[] } }));
vi.mock('../services/printers/PrinterProvider', () => ({ usePrinterContext: () => fleet.value }));
vi.mock('../framework/logger', () => import('../services/session/testDoubles'));
const labels = vi.hoisted(() => ({ calls: [] as string[] }));
vi.mock('./paths', async (original) => {
  const actual = await original<typeof import('./paths')>();
  return {
    ...actual,
    printerLabelOf: (printer: Parameters<typeof actual.printerLabelOf>[0]) => {
      labels.calls.push(String(printer.id));
      return actual.printerLabelOf(printer);
    },
  };
});

import { AuthContext, type AuthContextValue } from '../services/session/AuthProvider';
import { i18n, initI18n } from '../services/i18n';
import { areaTexts } from './areaTexts';
import { SIDEBAR_PINNED_KEY, SidebarProvider } from '../kit/Sidebar';
import { AppSidebar, subRowsShown } from './AppSidebar';
import { DropRouter } from './FileDropLayer';
import { dropTargetOf, FileDropProvider, isGcodeName, useFileDrop } from '../services/gcode/fileDrop';
import { isProductionPath } from '../services/production/routes';
import { activeTabKeyFor, decodedPath, isUnderBase } from './paths';
import { PrinterFieldsProvider } from './printerFields';
import { tabsWithKeys } from '../services/printers/page/tabs';
import { PRINTER_TABS } from './printerTabs';
import { PrinterTabsProvider, usePrinterTabsContext } from '../services/printers/page/tabsContext';

initI18n(areaTexts);
beforeEach(async () => {
  await i18n.changeLanguage('en');
  localStorage.clear();
  labels.calls = [];
});

describe('route rules', () => {
  it.each([
    ['/printer/12/files', '/printer/12', 'files'],
    ['/printer/12', '/printer/12', 'dashboard'],
    ['/printer/12/', '/printer/12', 'dashboard'],
    ['/printer/12/files/extra', '/printer/12', 'dashboard'],
    ['/printer/123/files', '/printer/12', 'dashboard'],
    ['/settings', '/printer/12', 'dashboard'],
  ])('%s under %s is tab %s', (path, base, key) => expect(activeTabKeyFor(path, base)).toBe(key));

  it('tells printer "1" from printer "12"', () => {
    expect(isUnderBase('/printer/12/files', '/printer/1')).toBe(false);
    expect(isUnderBase('/printer/12/files', '/printer/12')).toBe(true);
    expect(isUnderBase('/printer/12', '/printer/12')).toBe(true);
    expect(isUnderBase(decodedPath('/printer/local%3A7a2/console'), '/printer/local:7a2')).toBe(true);
    expect(decodedPath('/printer/%E0%A4%A')).toBe('/printer/%E0%A4%A');
  });

  it.each([
    ['/production', true],
    ['/production/parts/4', true],
    ['/productions', false],
    ['/', false],
  ])('%s is a production path: %s', (path, yes) => expect(isProductionPath(path)).toBe(yes));

  it.each([
    ['/production', { kind: 'production' }],
    ['/production/parts/1', { kind: 'pick' }],
    ['/printer/7/console', { kind: 'printer', printerId: '7', tab: 'console' }],
    ['/printer/7', { kind: 'printer', printerId: '7', tab: null }],
    ['/printer/', { kind: 'pick' }],
    ['/settings', { kind: 'pick' }],
    ['/', { kind: 'pick' }],
  ])('files dropped on %s go to %j', (path, target) => expect(dropTargetOf(path)).toEqual(target));

  it.each([
    ['part.GCODE', true],
    ['a.g', true],
    ['a.gco', true],
    ['plate.gcode.bak', false],
    ['notes.txt', false],
    ['gcode', false],
  ])('%s is accepted: %s', (name, yes) => expect(isGcodeName(name)).toBe(yes));

  it.each([
    [true, { isMobile: false, pinned: true, collapsed: false }, true],
    [true, { isMobile: false, pinned: true, collapsed: true }, false],
    [true, { isMobile: false, pinned: false, collapsed: false }, false],
    [true, { isMobile: true, pinned: false, collapsed: true }, true],
    [false, { isMobile: true, pinned: true, collapsed: false }, false],
  ])('sub-rows of an active=%s row with %j: %s', (active, sidebar, shown) => expect(subRowsShown(active, sidebar)).toBe(shown));

  it('keeps registry order when filtering by keys, and every tab for no list', () => {
    expect(tabsWithKeys(PRINTER_TABS, ['console', 'files', 'dashboard']).map((t) => t.id)).toEqual([null, 'files', 'console']);
    expect(tabsWithKeys(PRINTER_TABS, null)).toHaveLength(16);
  });
});

const drag = (type: string, files: File[] = [], types = ['Files']) => {
  const event = new Event(type, { bubbles: true, cancelable: true }) as Event & { dataTransfer: unknown };
  event.dataTransfer = { types, files, dropEffect: 'none' };
  act(() => {
    window.dispatchEvent(event);
  });
  return event;
};

function DropProbe() {
  const { pendingFiles, isDragging } = useFileDrop();
  return <output data-testid="drop">{`${isDragging ? 'dragging' : 'idle'}:${pendingFiles.map((f) => f.name).join(',')}`}</output>;
}

describe('the window file drop', () => {
  const state = () => screen.getByTestId('drop').textContent;

  it('counts drag depth, keeps G-code files only, and appends in drop order', () => {
    render(
      <FileDropProvider>
        <DropProbe />
      </FileDropProvider>,
    );
    expect(drag('dragenter').defaultPrevented).toBe(true);
    drag('dragenter');
    drag('dragleave');
    expect(state()).toBe('dragging:');
    drag('dragenter', [], ['text/plain']);
    drag('dragleave');
    expect(state()).toBe('idle:');
    drag('drop', [new File(['x'], 'part.GCODE'), new File(['y'], 'notes.txt')]);
    drag('drop', [new File(['z'], 'b.g')]);
    expect(state()).toBe('idle:part.GCODE,b.g');
  });

  it('shows no overlay and takes nothing while disabled', () => {
    render(
      <FileDropProvider enabled={false}>
        <DropProbe />
      </FileDropProvider>,
    );
    drag('dragenter');
    const over = drag('dragover') as Event & { dataTransfer: { dropEffect: string } };
    expect(over.dataTransfer.dropEffect).toBe('none');
    drag('drop', [new File(['x'], 'a.gcode')]);
    expect(state()).toBe('idle:');
  });

  it('throws outside its provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<DropProbe />)).toThrow('useFileDrop must be used within FileDropProvider');
  });
});

const signedIn = {
  isAuthenticated: true,
  authToken: null,
  userInfo: { name: 'Ann Example', email: 'ann@example.com' },
  logout: vi.fn(),
} as unknown as AuthContextValue;

let location = '';
function LocationProbe() {
  location = useLocation().pathname;
  return null;
}

function Published({ keys }: { keys: string[] | null }) {
  const { publishVisibleTabKeys } = usePrinterTabsContext();
  useEffect(() => {
    if (keys) publishVisibleTabKeys(keys);
  }, [keys, publishVisibleTabKeys]);
  return null;
}

function frame(path: string, children: ReactNode) {
  return (
    <AuthContext.Provider value={signedIn}>
      <MemoryRouter initialEntries={[path]}>
        <FileDropProvider>
          <SidebarProvider>
            <PrinterTabsProvider>
              <PrinterFieldsProvider>
                {children}
                <LocationProbe />
              </PrinterFieldsProvider>
            </PrinterTabsProvider>
          </SidebarProvider>
        </FileDropProvider>
      </MemoryRouter>
    </AuthContext.Provider>
  );
}

const printersA = [
  { id: 1, printer_name: 'One', is_online: true },
  { id: 12, printer_serial: 'SN-12' },
  { id: '', printer_serial: 'SN-X', name: 'Bench' },
];

describe('the sidebar', () => {
  const activeRows = () => [...document.querySelectorAll('[data-sidebar-row][data-active=true]')].map((e) => e.getAttribute('data-sidebar-row'));
  const tabs = () => [...document.querySelectorAll('[data-printer-tab]')].map((e) => e.getAttribute('data-printer-tab'));
  const activeTab = () => document.querySelector('[data-printer-tab][data-active=true]')?.getAttribute('data-printer-tab');

  it('marks only the hub printer SN-12, routed by its serial, on its Files tab and lists its tabs while pinned', () => {
    fleet.value = { printers: printersA };
    render(frame('/printer/SN-12/files', <AppSidebar />));
    expect(activeRows()).toEqual(['printer:SN-12']);
    expect(tabs()).toHaveLength(16);
    expect(activeTab()).toBe('files');
    expect(screen.getByText('SN-12')).toBeTruthy();
    expect(screen.getByText('Ann Example')).toBeTruthy();
    fireEvent.click(document.querySelector('[data-printer-tab=console]')!);
    expect(location).toBe('/printer/SN-12/console');
    fireEvent.click(document.querySelector('[data-printer-tab=dashboard]')!);
    expect(location).toBe('/printer/SN-12');
    fireEvent.click(document.querySelector('[data-sidebar-row="printer:SN-X"]')!);
    expect(location).toBe('/printer/SN-X');
  });

  it('lists only the published tabs, and none while unpinned', () => {
    fleet.value = { printers: printersA };
    const { unmount } = render(
      frame(
        '/printer/1/files/extra',
        <>
          <AppSidebar />
          <Published keys={['files', 'dashboard']} />
        </>,
      ),
    );
    expect(tabs()).toEqual(['dashboard', 'files']);
    expect(activeTab()).toBe('dashboard');
    unmount();
    localStorage.setItem(SIDEBAR_PINNED_KEY, 'false');
    render(frame('/printer/1', <AppSidebar />));
    expect(tabs()).toEqual([]);
  });

  it('re-renders only the row of the printer that changed', () => {
    fleet.value = { printers: printersA };
    const { rerender } = render(frame('/', <AppSidebar />));
    labels.calls = [];
    fleet.value = { printers: [printersA[0], { ...printersA[1], is_online: true }, printersA[2]] };
    rerender(frame('/', <AppSidebar />));
    expect(labels.calls).toEqual(['12']);
    expect(document.querySelector('[data-printer-row="SN-12"] [data-online]')?.getAttribute('data-online')).toBe('true');
  });
});

function Dropper() {
  return <DropRouter />;
}

describe('routing dropped files', () => {
  const dropOn = (path: string) => {
    render(
      frame(
        path,
        <>
          <Dropper />
          <DropProbe />
        </>,
      ),
    );
    drag('drop', [new File(['x'], 'cube.gcode')]);
  };
  const picker = () => document.querySelector('[data-drop-picker]');

  it('opens the picker off printer pages; picking a printer leads to its Files tab', () => {
    fleet.value = { printers: printersA };
    dropOn('/settings');
    expect(picker()).toBeTruthy();
    expect(screen.getByText('Upload to which printer?')).toBeTruthy();
    fireEvent.click(document.querySelector('[data-pick-printer="SN-12"]')!);
    expect(location).toBe('/printer/SN-12/files');
    expect(picker()).toBeNull();
    expect(screen.getByTestId('drop').textContent).toBe('idle:cube.gcode');
  });

  it('sends a drop on a printer page to its Files tab, leaves production alone', () => {
    fleet.value = { printers: printersA };
    dropOn('/printer/7/console');
    expect(location).toBe('/printer/7/files');
    expect(picker()).toBeNull();
    cleanup();
    dropOn('/production');
    expect(location).toBe('/production');
    expect(picker()).toBeNull();
  });

  it('says no printers were found, and Cancel discards the files', () => {
    fleet.value = { printers: [] };
    dropOn('/');
    expect(screen.getByText('No printers found')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(picker()).toBeNull();
    expect(screen.getByTestId('drop').textContent).toBe('idle:');
  });
});

describe('the printer tabs context', () => {
  it('keeps its value for an equal list and throws outside its provider', () => {
    const seen: unknown[] = [];
    function Probe() {
      const value = usePrinterTabsContext();
      seen.push(value.visibleTabKeys);
      return null;
    }
    const { rerender } = render(
      <PrinterTabsProvider>
        <Probe />
        <Published keys={['files']} />
      </PrinterTabsProvider>,
    );
    const count = seen.length;
    rerender(
      <PrinterTabsProvider>
        <Probe />
        <Published keys={['files']} />
      </PrinterTabsProvider>,
    );
    expect(seen.at(-1)).toEqual(['files']);
    expect(seen.length - count).toBeLessThanOrEqual(1);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow('usePrinterTabsContext must be used within a PrinterTabsProvider');
  });
});
