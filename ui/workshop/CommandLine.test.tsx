import { act, render, renderHook, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { i18n, initI18n } from '../services/i18n';
import { dockTexts } from './dock/texts';
import { journal } from './actionStores';
import { CommandLine, journalSeconds, useJournal } from './CommandLine';

initI18n([dockTexts]);

describe('command journal lines', () => {
  it.each<[number, string, string]>([
    [0, 'en', '0.0'],
    [2345, 'en', '2.3'],
    [9999, 'ru', '9,9'],
    [10_000, 'ru', '10'],
    [61_900, 'en', '61'],
  ])('%i ms in %s → %s', (ms, language, text) => {
    expect(journalSeconds(ms, language)).toBe(text);
  });

  it("follows a printer's journal and shows the phase, its time and the note", async () => {
    await i18n.changeLanguage('ru');
    const { result } = renderHook(() => useJournal('journal-printer'));
    let id = 0;
    act(() => {
      id = journal.start('journal-printer', 'Домой (G28)');
    });
    expect(result.current.map((e) => e.phase)).toEqual(['running']);
    act(() => journal.end(id, 'unknown', 'Нет ответа'));
    const entry = { ...result.current[0]!, startedAt: 0, endedAt: 12_400 };
    render(<CommandLine entry={entry} />);
    expect(screen.getByTestId('command-line').textContent).toBe(`Домой (G28) · ${i18n.t('workshop.commands.phase.unknown', { s: '12' })} Нет ответа`);
    expect(screen.getByTestId('command-line').dataset.phase).toBe('unknown');
  });
});
