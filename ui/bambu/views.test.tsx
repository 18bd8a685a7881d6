import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { i18n, initI18n } from '../services/i18n';
import { bambuTexts } from './texts';
import AccessCodeForm from './AccessCodeForm';
import { rejectionKey } from './accessCode';
import { BambuContext, inactiveBambu, type BambuContextValue } from './BambuProvider';
import BambuGuide from './BambuGuide';
import BambuPrinterPage from './BambuPrinterPage';
import BambuReadings from './BambuReadings';
import printersFixture from './fixtures/printers.json';
import seenFixture from './fixtures/seen.json';
import statesFixture from './fixtures/states.json';
import { geometryOf, knobMotion, seriesOf, stepsOf } from './guide';
import { commandFailure } from './page';
import { minutesSince, remainingParts, temperatureText } from './readings';
import type { BambuPrinter } from './records';
import type { PrinterDto, PrinterState, SeenDto, StateEvent } from '../services/printers/bambu/types';

const [printing, paused, offline] = (statesFixture as StateEvent[]).map((event) => event.state as PrinterState);
const control = (printersFixture as PrinterDto[])[1];
const seen = seenFixture as SeenDto[];

beforeAll(async () => {
  initI18n([bambuTexts]);
  await i18n.changeLanguage('en');
});
afterEach(() => {
  vi.useRealTimers();
});

describe('readings rules', () => {
  it.each([
    [125, 2],
    [59, 0],
    [-30, 0],
  ])('%i s after the state reads %i min', (age, minutes) => {
    expect(minutesSince(1000, 1000 + age)).toBe(minutes);
  });

  it.each([
    [3661, { hours: 1, minutes: 2 }],
    [60, { hours: 0, minutes: 1 }],
    [3600, { hours: 1, minutes: 0 }],
  ])('remaining %i s', (seconds, parts) => {
    expect(remainingParts(seconds)).toEqual(parts);
  });

  it.each([
    [{ current: 215.5, target: 220 }, '215.5 / 220 °C'],
    [{ current: 35, target: 0 }, '35 °C'],
    [{ current: null, target: 0 }, '—'],
    [{ current: null, target: 220 }, '—'],
    [{ current: 20, target: null }, '20 °C'],
  ])('temperature %j', (temp, text) => {
    expect(temperatureText(temp)).toBe(text);
  });
});

describe('BambuReadings', () => {
  it('shows "Connecting…" without a state', () => {
    render(<BambuReadings state={null} />);
    expect(screen.getByRole('status').textContent).toBe('Connecting…');
  });

  it('shows the job, its layer, the remaining time and only the current value of a heater without target', () => {
    render(<BambuReadings state={printing} />);
    expect(screen.getByText('Online')).toBeTruthy();
    expect(screen.getByText('Printing')).toBeTruthy();
    expect(screen.getByText('215.5 / 220 °C')).toBeTruthy();
    expect(screen.getByText('35 °C')).toBeTruthy();
    expect(screen.getByText('42%')).toBeTruthy();
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('42');
    expect(screen.getByText('layer 37 of 120')).toBeTruthy();
    expect(screen.getByText('~1 h 2 min remaining')).toBeTruthy();
  });

  it('leaves out layer and remaining time the job does not have', () => {
    render(<BambuReadings state={paused} />);
    expect(screen.queryByText(/layer/)).toBeNull();
    expect(screen.queryByText(/remaining/)).toBeNull();
    expect(screen.queryByText('Chamber')).toBeNull();
  });

  it('dims an offline state, counts its minutes and never prints "null"', () => {
    vi.useFakeTimers();
    vi.setSystemTime((offline.observed_at + 125) * 1000);
    const { container } = render(<BambuReadings state={offline} />);
    expect(screen.getByText('Offline · readings from 2 min ago')).toBeTruthy();
    expect(screen.getByTestId('bambu-readings-body').style.opacity).toBe('0.6');
    expect(screen.getByText('—')).toBeTruthy();
    expect(container.textContent).not.toContain('null');
    act(() => {
      vi.advanceTimersByTime(60_000);
    });
    expect(screen.getByText('Offline · readings from 3 min ago')).toBeTruthy();
  });

  it('offers the guide for a refused code or Developer Mode off', () => {
    const onGuide = vi.fn();
    render(<BambuReadings state={{ ...printing, connection: 'unauthorized' }} onGuide={onGuide} />);
    fireEvent.click(screen.getByText('Open guide'));
    expect(onGuide).toHaveBeenCalled();
    cleanup();
    render(<BambuReadings state={printing} onGuide={onGuide} />);
    expect(screen.queryByText('Open guide')).toBeNull();
  });
});

describe('guide rules', () => {
  it.each([
    ['C12', 'P1S', 'p1'],
    ['N1', null, 'mini'],
    ['BL-P001', null, 'x1'],
    ['XX9', 'Bambu Lab H2D', 'h2'],
    ['XX9', 'bambu labP2S', 'p2'],
    ['P2S-code', 'Something', 'p2'],
    ['XX9', 'Orca H2D', null],
    ['XX9', 'A2', null],
  ])('model code %s, name %s → %s', (code, name, series) => {
    expect(seriesOf(code, name)).toBe(series);
  });

  it('draws the screens to the series widths and rows', () => {
    expect(geometryOf('mini', 2)).toMatchObject({ screenWidth: 216, itemWidth: 192, screenX: 68, rows: [12, 44] });
    expect(geometryOf('p1', 2)).toMatchObject({ screenWidth: 292, itemWidth: 208, panelWidth: 216, arrowPad: true });
    expect(geometryOf('h2', 3)).toMatchObject({ screenWidth: 332, itemWidth: 308, rows: [12, 44, 76], arrowPad: false });
  });

  it('slides the toggle knob only without reduced motion', () => {
    expect(knobMotion(false)).toMatchObject({ initial: { x: 0 }, animate: { x: 12 } });
    expect(knobMotion(true)).toEqual({ initial: { x: 12 }, animate: { x: 12 }, transition: { duration: 0 } });
  });

  it('picks the step variants of each kind', () => {
    expect(stepsOf('p1').map((step) => step.instruction)).toEqual(['bambu.guide.networkP1', 'bambu.guide.lanP1', 'bambu.guide.developer', 'bambu.guide.code']);
    expect(stepsOf('x1')[2]).toEqual({ instruction: 'bambu.guide.developerWide', items: ['LAN Only Liveview', 'Developer Mode', 'OK'], highlight: 'Developer Mode', toggle: true });
    expect(stepsOf('a1')[1]).toMatchObject({ items: ['LAN Only Mode', 'Access Code', 'Developer Mode'], highlight: 'LAN Only Mode', toggle: true });
  });
});

function withContext(value: Partial<BambuContextValue>, children: React.ReactNode) {
  return <BambuContext.Provider value={{ ...inactiveBambu, ...value }}>{children}</BambuContext.Provider>;
}

describe('BambuGuide', () => {
  it('starts a "C12" in the p1 series with the arrow pad and walks the four steps', () => {
    const onBack = vi.fn();
    const onDone = vi.fn();
    render(<BambuGuide device={{ serial: 'S', modelCode: 'C12', modelName: 'P1S' }} onBack={onBack} onDone={onDone} />);
    expect(screen.getByText('P1P / P1S · Step 1 of 4')).toBeTruthy();
    expect(screen.getByTestId('guide-arrow-pad')).toBeTruthy();
    expect(screen.getByText('In Settings, use the arrow keys to select WLAN and press OK.')).toBeTruthy();
    expect(screen.getByText('What changes')).toBeTruthy();
    expect(screen.getByText(/hasn’t been verified/)).toBeTruthy();
    fireEvent.click(screen.getByText('Next'));
    expect(screen.getByTestId('guide-toggle')).toBeTruthy();
    fireEvent.click(screen.getByText('Next'));
    expect(screen.getByText('Hub will check this when you enter the code')).toBeTruthy();
    fireEvent.click(screen.getByText('Next'));
    expect(screen.queryByText('Next')).toBeNull();
    fireEvent.click(screen.getByText('Done'));
    expect(onDone).toHaveBeenCalled();
    fireEvent.click(screen.getByText('Back'));
    expect(screen.getByText('P1P / P1S · Step 3 of 4')).toBeTruthy();
    expect(onBack).not.toHaveBeenCalled();
  });

  it('draws the knob at rest under reduced motion', () => {
    document.documentElement.classList.add('platform-windows-lite');
    try {
      render(<BambuGuide device={{ serial: 'S', modelCode: 'N2S', modelName: 'A1' }} initialStep={1} onBack={vi.fn()} onDone={vi.fn()} />);
      const knob = screen.getByTestId('guide-toggle').querySelector('circle') as SVGCircleElement;
      expect(knob.style.transform).toBe('translateX(12px)');
    } finally {
      document.documentElement.classList.remove('platform-windows-lite');
    }
  });

  it('chooses h2 for "Bambu Lab H2D" with an unknown code and notes a printer seen in LAN mode', () => {
    render(withContext({ seen }, <BambuGuide device={{ serial: seen[0].serial, modelCode: 'ZZ', modelName: 'Bambu Lab H2D' }} onBack={vi.fn()} onDone={vi.fn()} />));
    expect(screen.getByText('H2D / H2S / H2C · Step 1 of 4')).toBeTruthy();
    expect(screen.queryByTestId('guide-arrow-pad')).toBeNull();
    expect(screen.getByText('Hub detected that LAN Only is on')).toBeTruthy();
  });

  it('asks for the series of an unknown printer, and "a different model" asks again', () => {
    const onBack = vi.fn();
    render(<BambuGuide device={{ serial: 'S', modelCode: 'ZZ', modelName: 'Mystery' }} onBack={onBack} onDone={vi.fn()} enterCode initialStep={1} />);
    expect(screen.getByText('Choose your printer series')).toBeTruthy();
    fireEvent.click(screen.getByText('Back'));
    expect(onBack).toHaveBeenCalled();
    fireEvent.click(screen.getByText('X1 / X1C / X1E'));
    expect(screen.getByText('X1 / X1C / X1E · Step 2 of 4')).toBeTruthy();
    expect(screen.getByText('Continue to access code')).toBeTruthy();
    fireEvent.click(screen.getByText('I have a different model'));
    expect(screen.getByText('Choose your printer series')).toBeTruthy();
  });
});

describe('AccessCodeForm', () => {
  const submit = () => screen.getByRole('button', { name: /Connect|Save|Connecting/ });

  it.each([
    ['AB12cd3', true],
    ['AB12-d34', true],
    ['AB12cd34', false],
  ])('code %s keeps submit disabled: %s', (code, disabled) => {
    render(<AccessCodeForm initialName="P1S" save={vi.fn()} onSuccess={vi.fn()} onGuide={vi.fn()} onBack={vi.fn()} />);
    fireEvent.change(screen.getByLabelText('Access code'), { target: { value: code } });
    expect((submit() as HTMLButtonElement).disabled).toBe(disabled);
  });

  it('saves with the trimmed name or the initial one, disabled and read-only meanwhile', async () => {
    let finish!: () => void;
    const save = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const onSuccess = vi.fn();
    render(<AccessCodeForm initialName="P1S" save={save} onSuccess={onSuccess} onGuide={vi.fn()} onBack={vi.fn()} />);
    expect(screen.getByLabelText('Printer name (optional)')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Access code'), { target: { value: 'AB12cd34' } });
    fireEvent.click(submit());
    expect(save).toHaveBeenCalledWith('AB12cd34', 'P1S');
    await screen.findByText('Connecting to the printer…');
    expect((submit() as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByLabelText('Access code') as HTMLInputElement).readOnly).toBe(true);
    await act(async () => finish());
    expect(onSuccess).toHaveBeenCalled();
    expect((screen.getByLabelText('Access code') as HTMLInputElement).value).toBe('');
  });

  it('shows a rejection with a way into the guide, and an edit clears it', async () => {
    const onGuide = vi.fn();
    render(<AccessCodeForm existingName="Big H2D" save={() => Promise.reject('developer_mode_off')} onSuccess={vi.fn()} onGuide={onGuide} onBack={vi.fn()} />);
    expect(screen.queryByLabelText('Printer name (optional)')).toBeNull();
    fireEvent.change(screen.getByLabelText('Access code'), { target: { value: 'AB12cd34' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('Developer Mode is off. Turn it on in the same network settings on the printer.');
    fireEvent.click(screen.getByText('Open guide'));
    expect(onGuide).toHaveBeenCalledWith(2);
    fireEvent.change(screen.getByLabelText('Access code'), { target: { value: 'AB12cd3' } });
    expect(screen.queryByText(/Developer Mode is off/)).toBeNull();
    fireEvent.click(screen.getByText('Where can I find the code?'));
    expect(onGuide).toHaveBeenLastCalledWith(3);
  });

  it.each([
    ['duplicate', 'bambu.duplicate'],
    ['auth_failed', 'bambu.setup.auth_failed'],
    ['not_found', 'bambu.setup.not_found'],
    ['rejected:busy', 'bambu.addFailed'],
    [new Error('x'), 'bambu.addFailed'],
  ])('maps the rejection %s', (rejection, key) => {
    expect(rejectionKey(rejection)).toBe(key);
  });
});

describe('BambuPrinterPage', () => {
  const printer = (state: PrinterState | null): BambuPrinter => ({ ...control, state, online: true, mode: 'lan', lastSeenMs: 1 });

  function mountPage(value: Partial<BambuContextValue>) {
    return render(
      withContext(
        value,
        <MemoryRouter initialEntries={[`/bambu/${control.id}`]}>
          <Routes>
            <Route path="/bambu/:id" element={<BambuPrinterPage />} />
            <Route path="/" element={<p>dashboard</p>} />
          </Routes>
        </MemoryRouter>,
      ),
    );
  }

  it('shows loading, then not found with a way home', () => {
    mountPage({ loading: true });
    expect(screen.getByText('Loading...')).toBeTruthy();
    cleanup();
    mountPage({ printers: [{ ...printer(printing), level: 'send' }] });
    expect(screen.getByText('Printer not found')).toBeTruthy();
    fireEvent.click(screen.getByText('Back to dashboard'));
    expect(screen.getByText('dashboard')).toBeTruthy();
  });

  it('pauses a printing job and lists the errors by severity', async () => {
    const command = vi.fn(async () => undefined);
    mountPage({ printers: [printer(printing)], command });
    expect(screen.getByText('Big H2D')).toBeTruthy();
    expect(screen.getByText('Bambu Lab')).toBeTruthy();
    expect(screen.queryByText('Resume')).toBeNull();
    fireEvent.click(screen.getByText('Pause'));
    await waitFor(() => expect(command).toHaveBeenCalledWith(control.id, 'pause'));
    const notes = screen.getAllByText(/ — /).map((note) => note.closest('[data-severity]')?.getAttribute('data-severity'));
    expect(notes).toEqual(['fatal', 'warning', 'info']);
    expect(screen.getByText('0300-4000-0002-0001 — Heatbed temperature malfunction')).toBeTruthy();
  });

  it('sends nothing for a cancel confirmed after the job ended', async () => {
    const command = vi.fn(async () => undefined);
    const view = mountPage({ printers: [printer(printing)], command });
    fireEvent.click(screen.getByText('Cancel print'));
    const dialog = await screen.findByRole('alertdialog');
    expect(within(dialog).getByText('Cancel “bracket_v2.gcode.3mf”? You won’t be able to resume this print.')).toBeTruthy();
    const finished: PrinterState = { ...printing, activity: 'finished' };
    view.rerender(
      withContext(
        { printers: [printer(finished)], command },
        <MemoryRouter initialEntries={[`/bambu/${control.id}`]}>
          <Routes>
            <Route path="/bambu/:id" element={<BambuPrinterPage />} />
          </Routes>
        </MemoryRouter>,
      ),
    );
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Cancel print' }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(command).not.toHaveBeenCalled();
  });

  it('asks about an unnamed job and shows the printer refusal', async () => {
    const command = vi.fn(async () => Promise.reject('rejected:door open'));
    mountPage({ printers: [printer(paused)], command });
    expect(screen.getByText('Resume')).toBeTruthy();
    fireEvent.click(screen.getByText('Cancel print'));
    const dialog = await screen.findByRole('alertdialog');
    expect(within(dialog).getByText('Cancel the current print? You won’t be able to resume it.')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel print' }));
    await screen.findByText('The printer rejected the command: door open');
    expect(command).toHaveBeenCalledWith(control.id, 'cancel');
  });

  it('disables the job actions while the printer is not online', () => {
    mountPage({ printers: [printer({ ...printing, connection: 'host_unavailable' })] });
    expect((screen.getByText('Pause').closest('button') as HTMLButtonElement).disabled).toBe(true);
  });

  it('removes the printer after confirmation and goes home', async () => {
    const remove = vi.fn(async () => undefined);
    mountPage({ printers: [printer(printing)], remove });
    fireEvent.click(screen.getByText('Remove printer'));
    const dialog = await screen.findByRole('alertdialog');
    expect(within(dialog).getByText('Remove “Big H2D” from Hub? The printer itself will keep its settings.')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Remove' }));
    await screen.findByText('dashboard');
    expect(remove).toHaveBeenCalledWith(control.id);
  });

  it.each([
    ['rejected:busy', 'bambu.page.rejected', { reason: 'busy' }],
    ['not_confirmed', 'bambu.page.not_confirmed', undefined],
    ['unreachable', 'bambu.page.unreachable', undefined],
    ['unsupported', 'bambu.page.failed', undefined],
  ])('maps the command failure %s', (error, key, values) => {
    expect(commandFailure(error)).toEqual(values ? { key, values } : { key });
  });
});
