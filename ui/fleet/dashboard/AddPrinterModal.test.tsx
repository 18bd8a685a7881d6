import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

vi.mock('../../services/printers/PrinterProvider', () => ({ usePrinterContext: () => ({ openRemoteAccess: vi.fn(), addLocalPrinter: vi.fn() }) }));

import { BambuContext, inactiveBambu, type BambuContextValue, type PrinterDto, type SeenDto } from '../../bambu';
import { bambuTexts } from '../../bambu/texts';
import seenFixture from '../../bambu/fixtures/seen.json';
import { i18n, initI18n } from '../../services/i18n';
import type { GateInput } from '../../services/printers/bambu/gates';
import { AddPrinterModal } from './AddPrinterModal';
import { SEARCH_GRACE_MS } from './BambuSteps';

const WINDOWS: GateInput = { userAgent: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/605.1.15', bridge: true };
const MAC: GateInput = { userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15', bridge: true };
const LINUX: GateInput = { userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', bridge: true };
const [p1s, a1] = seenFixture as SeenDto[];

beforeAll(async () => {
  initI18n([bambuTexts]);
  await i18n.changeLanguage('en');
});
afterEach(() => {
  vi.useRealTimers();
});

/** An enabled Bambu context with an installed Bambu Connect and nothing heard yet. */
function bambu(overrides: Partial<BambuContextValue> = {}): BambuContextValue {
  return { ...inactiveBambu, enabled: true, connectStatus: 'installed', add: vi.fn(), recheckConnect: vi.fn(async () => true), ...overrides };
}

function open(value: BambuContextValue, platform: GateInput = WINDOWS) {
  const onSuccess = vi.fn();
  const onClose = vi.fn();
  const dialog = (context: BambuContextValue) => (
    <BambuContext.Provider value={context}>
      <AddPrinterModal isOpen onClose={onClose} onSuccess={onSuccess} authToken="token" platform={platform} />
    </BambuContext.Provider>
  );
  const view = render(dialog(value));
  return { onSuccess, onClose, rerender: (next: BambuContextValue) => view.rerender(dialog(next)) };
}

const width = () => screen.getByRole('dialog').style.maxWidth;
const cards = () => within(screen.getByTestId('add-choice')).getAllByRole('button');
const toSend = () => {
  fireEvent.click(screen.getByTestId('choice-bambu'));
  fireEvent.click(screen.getByTestId('bambu-files'));
};

describe('AddPrinterModal choice', () => {
  it('offers Bambu as a third card in a 760 px dialog while the context is enabled', () => {
    open(bambu());
    expect(cards().map((card) => card.getAttribute('data-testid'))).toEqual(['choice-cloud', 'choice-local', 'choice-bambu']);
    expect(screen.getByTestId('choice-bambu').textContent).toContain('Bambu Lab');
    expect(width()).toBe('760px');
    fireEvent.click(screen.getByTestId('choice-bambu'));
    expect(width()).toBe('600px');
  });

  it('keeps the two cards at 600 px where the context is off (Linux)', () => {
    open(inactiveBambu, LINUX);
    expect(cards().map((card) => card.getAttribute('data-testid'))).toEqual(['choice-cloud', 'choice-local']);
    expect(width()).toBe('600px');
  });

  it('returns to the choice when Bambu turns off on a Bambu step', () => {
    const dialog = open(bambu());
    toSend();
    expect(screen.getByTestId('add-bambu-send')).toBeTruthy();
    dialog.rerender(inactiveBambu);
    expect(screen.queryByTestId('add-bambu-send')).toBeNull();
    expect(cards()).toHaveLength(2);
  });
});

describe('AddPrinterModal Bambu level', () => {
  it.each([
    ['Windows', WINDOWS, false, 'Hub hands sliced files'],
    ['macOS', MAC, false, 'Hub hands sliced files'],
    ['Linux with LAN control', LINUX, true, 'Bambu Connect runs only on Windows and macOS.'],
  ])('on %s', (_name, platform, filesDisabled, filesText) => {
    open(bambu(), platform);
    fireEvent.click(screen.getByTestId('choice-bambu'));
    const files = screen.getByTestId('bambu-files') as HTMLButtonElement;
    const control = screen.getByTestId('bambu-control') as HTMLButtonElement;
    expect(files.disabled).toBe(filesDisabled);
    expect(files.textContent).toContain(filesText);
    expect(control.disabled).toBe(true);
    expect(control.textContent).toContain('Soon');
  });
});

describe('AddPrinterModal Bambu send', () => {
  it('says Bambu Connect is installed', () => {
    open(bambu());
    toSend();
    expect(screen.getByTestId('bambu-connect-installed').textContent).toBe('Bambu Connect is installed.');
    expect(screen.queryByTestId('bambu-connect-missing')).toBeNull();
  });

  it('asks for a missing Bambu Connect and reports a recheck that could not read the status', async () => {
    const recheckConnect = vi.fn(async () => false);
    open(bambu({ connectStatus: 'missing', recheckConnect }));
    toSend();
    const missing = screen.getByTestId('bambu-connect-missing');
    expect(missing.textContent).toContain('Bambu Connect is not installed.');
    expect(within(missing).getByRole('button', { name: 'Download Bambu Connect' })).toBeTruthy();
    await act(async () => fireEvent.click(within(missing).getByRole('button', { name: 'Check again' })));
    expect(recheckConnect).toHaveBeenCalledOnce();
    expect(screen.getByTestId('dialog-error').textContent).toBe('Could not check for Bambu Connect.');
  });

  it.each([
    [WINDOWS, true],
    [MAC, false],
  ])('searches for 10 s, then says nothing was heard (%#)', async (platform, windowsHint) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    open(bambu(), platform);
    toSend();
    expect(screen.getByTestId('bambu-searching').textContent).toContain('Listening for printers');
    await act(async () => vi.advanceTimersByTime(SEARCH_GRACE_MS - 1));
    expect(screen.getByTestId('bambu-searching')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen.queryByTestId('bambu-searching')).toBeNull();
    const empty = screen.getByTestId('bambu-empty').textContent;
    expect(empty).toContain('No printers heard.');
    expect(empty?.includes('firewall')).toBe(windowsHint);
  });

  it.each([
    ['bind_failed', 'another program'],
    ['open_failed', 'Could not search the network for printers.'],
  ] as const)('shows the discovery error %s', (discoveryError, text) => {
    open(bambu({ discoveryError }));
    toSend();
    expect(screen.getByTestId('bambu-discovery-error').textContent).toContain(text);
    expect(screen.queryByTestId('bambu-searching')).toBeNull();
  });

  it('lists heard printers, marks the listed one and adds the other', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const add = vi.fn(async (serial: string) => ({ serial }) as PrinterDto);
    const listed = { id: 'b1', serial: a1!.serial, level: 'send' } as PrinterDto;
    const dialog = open(bambu({ seen: [p1s!, a1!], records: [listed], add }));
    toSend();
    const [first, second] = screen.getAllByTestId('bambu-heard');
    expect(first!.textContent).toContain('P1S Workshop P1S');
    expect(first!.textContent).toContain('…4321 · 01.08.00.00 · Online · LAN Only');
    expect(second!.textContent).toContain('…2333 · Offline · Cloud');
    expect(second!.textContent).toContain('Added');
    expect(within(second!).queryByRole('button')).toBeNull();

    await act(async () => fireEvent.click(within(first!).getByRole('button', { name: 'Add' })));
    expect(add).toHaveBeenCalledWith(p1s!.serial);
    expect(screen.getByTestId('add-success')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(2000));
    expect(dialog.onClose).toHaveBeenCalledOnce();
    expect(dialog.onSuccess).toHaveBeenCalledWith('bambu');
  });

  it.each([
    ['duplicate', 'This printer has already been added.'],
    ['not_seen', 'The printer is no longer heard on the network.'],
    ['unsupported', 'Could not add the printer.'],
  ])('maps a refused add %s to its text and stays', async (rejection, text) => {
    open(bambu({ seen: [p1s!], add: vi.fn(() => Promise.reject(rejection)) }));
    toSend();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Add' })));
    expect(screen.getByTestId('dialog-error').textContent).toContain(text);
    expect((screen.getByRole('button', { name: 'Add' }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getByTestId('add-bambu-send')).toBeTruthy();
  });
});
