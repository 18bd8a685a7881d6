import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CalendarInput } from './CalendarInput';
import { ColorPicker } from './ColorPicker';
import { Combobox } from './Combobox';
import { DayField, dayOf } from './DayField';

afterEach(() => {
  vi.restoreAllMocks();
});

describe('CalendarInput', () => {
  it('marks holidays, reports a chosen day at midnight and closes', async () => {
    const onChange = vi.fn();
    render(<CalendarInput value={new Date(2026, 2, 10, 15, 30)} onChange={onChange} />);
    fireEvent.click(screen.getByRole('button', { name: /10\.03\.2026/ }));
    const holiday = document.querySelector('[data-day="2026-3-8"]')!;
    expect(holiday.className).toContain('text-holiday');
    expect(holiday.className).toContain('font-semibold');
    fireEvent.click(document.querySelector('[data-day="2026-3-20"]')!);
    expect(onChange).toHaveBeenCalledWith(new Date(2026, 2, 20));
    await waitFor(() => expect(document.querySelector('[data-day]')).toBeNull());
  });

  it('clears from the trigger without opening', () => {
    const onChange = vi.fn();
    render(<CalendarInput value={new Date(2026, 2, 10)} onChange={onChange} />);
    fireEvent.click(screen.getByRole('button', { name: 'Очистить дату' }));
    expect(onChange).toHaveBeenCalledWith(null);
    expect(document.querySelector('[data-day]')).toBeNull();
  });
});

describe('DayField', () => {
  it.each([
    ['en', '12/14/2026', 'December 2026'],
    ['ru', '14.12.2026', 'декабрь 2026'],
  ])('shows the day in the %s interface, not the system locale', (locale, shown, month) => {
    const onChange = vi.fn();
    render(<DayField value="2026-12-14" onChange={onChange} locale={locale} allowClear={false} />);
    fireEvent.click(screen.getByRole('button', { name: shown }));
    expect(screen.getByText(month, { exact: false })).toBeTruthy();
    fireEvent.click(document.querySelector('[data-day="2026-12-1"]')!);
    expect(onChange).toHaveBeenCalledWith('2026-12-01');
  });

  it.each(['', '2026-02-30', '2026-2-3', '2026-12-14T00:00', '<b>2026-12-14</b>'])('takes %j as no day', (text) => expect(dayOf(text)).toBeNull());
});

describe('Combobox', () => {
  const options = [
    { value: 'steel', label: 'Steel' },
    { value: 'pla', label: 'PLA' },
  ];

  it('offers to create a new value and keeps it open when creation fails', async () => {
    const onCreate = vi.fn().mockRejectedValueOnce(new Error('nope')).mockResolvedValueOnce(undefined);
    const onChange = vi.fn();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<Combobox options={options} allowCreate onCreate={onCreate} onChange={onChange} />);
    fireEvent.click(screen.getByRole('combobox'));
    const search = screen.getByPlaceholderText('Поиск...');
    fireEvent.change(search, { target: { value: 'pla' } });
    expect(screen.queryByText(/Создать/)).toBeNull();
    fireEvent.change(search, { target: { value: 'PETG' } });
    const entry = screen.getByText('Создать "PETG"');
    await act(async () => fireEvent.click(entry));
    expect(logged).toHaveBeenCalledWith('Failed to create:', expect.any(Error));
    expect(screen.getByText('Создать "PETG"')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByText('Создать "PETG"')));
    expect(onCreate).toHaveBeenLastCalledWith('PETG');
    expect(onChange).toHaveBeenCalledWith('PETG');
  });
});

describe('ColorPicker', () => {
  it('applies a short hex typed in the field and copies in the chosen format', async () => {
    const onChange = vi.fn();
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(<ColorPicker defaultValue="#FF0000" onChange={onChange} />);
    fireEvent.click(screen.getByRole('button', { name: /#FF0000/ }));
    const field = screen.getByLabelText('hex');
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: 'abc' } });
    expect(onChange).toHaveBeenLastCalledWith('#AABBCC');
    fireEvent.change(field, { target: { value: '#ff0000' } });
    fireEvent.blur(field);
    fireEvent.click(screen.getByRole('button', { name: 'hex' }));
    fireEvent.click(screen.getByRole('button', { name: 'rgb' }));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'copy' })));
    expect(writeText).toHaveBeenCalledWith('hsl(0, 100%, 50%)');
  });
});
