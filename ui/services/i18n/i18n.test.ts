// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { configureI18n, i18n } from './index';
import { mergeTexts } from './merge';

async function start(stored: string | null) {
  localStorage.clear();
  if (stored !== null) localStorage.setItem('kelvorahub_language', stored);
  return configureI18n(i18n.createInstance(), []);
}

describe('language rule', () => {
  beforeEach(() => {
    document.documentElement.lang = 'x';
  });
  afterEach(() => localStorage.clear());

  it('starts in Russian and stores it when nothing is stored', async () => {
    const i18n = await start(null);
    expect(i18n.t('nav.devices')).toBe('Устройства');
    expect(document.documentElement.lang).toBe('ru');
    expect(localStorage.getItem('kelvorahub_language')).toBe('ru');
  });

  it.each([
    ['en', 'Devices', 'en', 'en'],
    ['de', 'Устройства', 'ru', 'de'],
    ['en-gb', 'Devices', 'en', 'en-GB'],
    ['EN', 'Устройства', 'ru', 'EN'],
    ['<script>alert(1)</script>', 'Устройства', 'ru', 'ru'],
  ])('stored %s reads %s with lang %s and keeps %s', async (stored, text, lang, kept) => {
    const i18n = await start(stored);
    expect(i18n.t('nav.devices')).toBe(text);
    expect(document.documentElement.lang).toBe(lang);
    expect(localStorage.getItem('kelvorahub_language')).toBe(kept);
  });

  it('switches language, storage and document language together', async () => {
    const i18n = await start('ru');
    await i18n.changeLanguage('en');
    expect(i18n.t('windowControls.minimize')).toBe('Minimize');
    expect(document.documentElement.lang).toBe('en');
    expect(localStorage.getItem('kelvorahub_language')).toBe('en');
  });
});

describe('text lookup', () => {
  it.each([
    [1, 'ошибка', 'error'],
    [3, 'ошибки', 'errors'],
    [5, 'ошибок', 'errors'],
    [21, 'ошибка', 'errors'],
    [11, 'ошибок', 'errors'],
  ])('plural of %i', async (count, russian, english) => {
    const i18n = await start('ru');
    expect(i18n.t('workshop.summary.errors', { count })).toBe(russian);
    await i18n.changeLanguage('en');
    expect(i18n.t('workshop.summary.errors', { count })).toBe(english);
  });

  it('formats numbers in the language and fills placeholders', async () => {
    const i18n = await start('ru');
    expect(i18n.t('workshop.today.hours', { value: 2.46 })).toBe('2,5 ч');
    expect(i18n.t('appUpdate.description', { version: '2.0', current: '1.0' })).toBe('Доступна версия 2.0 (у вас 1.0).');
    expect(i18n.t('appUpdate.description', { version: '2.0' })).toBe('Доступна версия 2.0 (у вас {{current}}).');
    await i18n.changeLanguage('en');
    expect(i18n.t('workshop.today.hours', { value: 2.5 })).toBe('2.5 h');
  });

  it('falls back to the key path and to a given default', async () => {
    const i18n = await start('en');
    expect(i18n.t('nav.navigation')).toBe('Navigation');
    expect(i18n.t('workshop.nowhere')).toBe('workshop.nowhere');
    expect(i18n.t('workshop.nowhere', 'Default')).toBe('Default');
  });
});

describe('area tables', () => {
  it('joins nested groups and refuses a key given twice', () => {
    const merged = mergeTexts({ pp: { a: 'A' }, nav: { x: 'X' } }, [{ pp: { b: 'B' } }, { extra: { c: 'C' } }]);
    expect(merged).toEqual({ pp: { a: 'A', b: 'B' }, nav: { x: 'X' }, extra: { c: 'C' } });
    expect(() => mergeTexts({ pp: { a: 'A' } }, [{ pp: { a: 'again' } }])).toThrow('Text key pp.a is defined twice');
    expect(() => mergeTexts({ pp: { a: 'A' } }, [{ pp: 'flat' }])).toThrow('Text key pp is defined twice');
  });
});
