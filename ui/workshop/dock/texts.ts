// Texts of the printer dock's heater dial.
import type { AreaTexts } from '../../services/i18n/merge';

export const dockTexts: AreaTexts = {
  en: {
    pp: {
      dialClose: 'Back to heaters',
      dialOff: 'Off',
    },
  },
  ru: {
    pp: {
      dialClose: 'Назад к нагревателям',
      dialOff: 'Выкл',
    },
  },
};
