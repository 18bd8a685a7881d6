// The interface's translations: Russian (default and fallback) and English,
// language chosen only from local storage, document `lang` kept in step. The
// base tables live here; each feature area's tables are handed in at start.
import i18n, { type i18n as I18n } from 'i18next';
import LanguageDetector from 'i18next-browser-languagedetector';
import { initReactI18next } from 'react-i18next';
import { en } from './en';
import { mergeTexts, type AreaTexts } from './merge';
import { ru } from './ru';

export const LANGUAGE_KEY = 'kelvorahub_language';
export const FALLBACK_LANGUAGE = 'ru';

const INJECTION = /<\s*\/?\s*script|\bon\w+\s*=|javascript:|<[a-z!/]/i;

export function setDocumentLanguage(code: string | undefined): void {
  const part = (code ?? '').split('-')[0];
  document.documentElement.lang = part || 'en';
}

/** Sets up an instance with the base and area tables, the language rule and the document language. */
export function configureI18n(instance: I18n, areas: readonly AreaTexts[]): I18n {
  const resources = {
    ru: {
      translation: mergeTexts(
        ru,
        areas.map((area) => area.ru),
      ),
    },
    en: {
      translation: mergeTexts(
        en,
        areas.map((area) => area.en),
      ),
    },
  };
  instance
    .use(
      new LanguageDetector(null, {
        order: ['localStorage'],
        lookupLocalStorage: LANGUAGE_KEY,
        caches: ['localStorage'],
        // A value that looks like markup or script counts as nothing stored.
        convertDetectedLanguage: (code: string) => (INJECTION.test(code) ? '' : code),
      }),
    )
    .use(initReactI18next)
    .init({
      resources,
      fallbackLng: FALLBACK_LANGUAGE,
      interpolation: { escapeValue: false },
      initAsync: false,
    });
  setDocumentLanguage(instance.resolvedLanguage ?? instance.language);
  instance.on('languageChanged', setDocumentLanguage);
  return instance;
}

/** The shared instance, set up once (while the main script loads) with the areas' tables. */
export function initI18n(areas: readonly AreaTexts[]): I18n {
  return i18n.isInitialized ? i18n : configureI18n(i18n, areas);
}

export { i18n };
