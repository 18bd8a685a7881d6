// Texts of the filament systems, the Reelmark tab and its dialogs.
import type { AreaTexts } from '../../i18n/merge';

export const filamentTexts: AreaTexts = {
  en: {
    pp: {
      qidiBox: 'QIDI Box',
    },
  },
  ru: {
    pp: {
      qidiBox: 'QIDI Box',
    },
  },
};
