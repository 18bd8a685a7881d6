// Texts of the frame, the settings page, the printer tab registry and the dialogs they host.
import type { AreaTexts } from '../i18n/merge';

export const layoutTexts: AreaTexts = {
  en: {
    pp: {
      dropAnywhere: 'Release to upload',
      dropChoosePrinter: 'Upload to which printer?',
      notifyCompleteTitle: 'Print complete',
      notifyErrorTitle: 'Print error',
      notifyCancelledTitle: 'Print cancelled',
    },
    sudo: { reason: 'Kelvora Hub requires administrator privileges to manage VPN connections.' },
    settings: {
      about: { terms: 'Terms of Use', privacy: 'Privacy Policy' },
      browserFailed: 'Could not open the browser.',
    },
    printerTabs: {
      dashboard: 'Dashboard',
      reelmark: 'Reelmark',
      files: 'Files',
      jobs: 'Queue',
      webcam: 'Camera',
      viewer: '3D View',
      bedmesh: 'Bed Mesh',
      spoolman: 'Spoolman',
      timelapse: 'Timelapse',
      recordings: 'Recordings',
      console: 'Console',
      config: 'Config',
      history: 'History',
      system: 'System',
      settings: 'Settings',
      access: 'Access',
    },
  },
  ru: {
    pp: {
      dropAnywhere: 'Отпустите — файл уйдёт в загрузку',
      dropChoosePrinter: 'На какой принтер загрузить?',
      notifyCompleteTitle: 'Печать завершена',
      notifyErrorTitle: 'Ошибка печати',
      notifyCancelledTitle: 'Печать отменена',
    },
    sudo: { reason: 'Kelvora Hub требуются права администратора для управления VPN подключением.' },
    settings: {
      about: { terms: 'Условия использования', privacy: 'Политика конфиденциальности' },
      browserFailed: 'Не удалось открыть браузер.',
    },
    printerTabs: {
      dashboard: 'Панель',
      reelmark: 'Reelmark',
      files: 'Файлы',
      jobs: 'Очередь',
      webcam: 'Камера',
      viewer: '3D-вид',
      bedmesh: 'Карта стола',
      spoolman: 'Spoolman',
      timelapse: 'Таймлапс',
      recordings: 'Записи',
      console: 'Консоль',
      config: 'Конфиг',
      history: 'История',
      system: 'Система',
      settings: 'Настройки',
      access: 'Доступ',
    },
  },
};
