// Texts of the frame, the settings page and the dialogs they host.
import type { AreaTexts } from '../services/i18n/merge';

export const layoutTexts: AreaTexts = {
  en: {
    pp: {
      dropAnywhere: 'Release to upload',
      dropChoosePrinter: 'Upload to which printer?',
    },
    settings: {
      about: { terms: 'Terms of Use', privacy: 'Privacy Policy' },
      browserFailed: 'Could not open the browser.',
    },
  },
  ru: {
    pp: {
      dropAnywhere: 'Отпустите — файл уйдёт в загрузку',
      dropChoosePrinter: 'На какой принтер загрузить?',
    },
    settings: {
      about: { terms: 'Условия использования', privacy: 'Политика конфиденциальности' },
      browserFailed: 'Не удалось открыть браузер.',
    },
  },
};
