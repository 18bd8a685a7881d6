// Texts of the print status widget's live preview.
import type { AreaTexts } from '../../services/i18n/merge';

export const printPreviewTexts: AreaTexts = {
  en: {
    pp: {
      activityTraveling: 'Moving',
      viewTopDown: 'Top-down view',
      view3d: '3D view',
      expand: 'Expand',
      collapseEsc: 'Exit fullscreen (Esc)',
      exitFullscreenHint: 'Esc — exit',
      zoomIn: 'Zoom in',
      zoomOut: 'Zoom out',
      resetView: 'Reset view',
    },
  },
  ru: {
    pp: {
      activityTraveling: 'Перемещение',
      viewTopDown: 'Вид сверху',
      view3d: '3D-вид',
      expand: 'Развернуть',
      collapseEsc: 'Выйти из полноэкранного режима (Esc)',
      exitFullscreenHint: 'Esc — выход',
      zoomIn: 'Приблизить',
      zoomOut: 'Отдалить',
      resetView: 'Сбросить вид',
    },
  },
};
