// Texts of the fleet screens: the dashboard, its dialogs and the fleet groups
// (the production page keeps the fleet's offline, participation and
// under-a-minute texts).
import type { AreaTexts } from '../services/i18n/merge';

export const fleetTexts: AreaTexts = {
  en: {
    remoteAccess: {
      open: 'Access from any network',
    },
    pair: {
      error: { not_saved: 'The printer accepted the code, but its token could not be saved on this computer. Try again.' },
    },
    production: {
      fleet: {
        group: {
          printing: 'Printing',
          awaiting_removal: 'Awaiting removal',
          idle: 'Idle',
          attention: 'Attention',
          offline: 'Unavailable',
          not_participating: 'Not in production',
          not_in_cloud: 'Not in the cloud',
        },
        idle: {
          no_work: 'No work in its queue',
          not_in_queue: 'Not in a queue',
          work_not_taken: 'There is work, but the slots lack the required material',
          work_blocked: 'Work in its queue is blocked',
          no_compatible_work: 'There is work, but for another printer model',
          not_polling: 'Not asking for work — update or start Quorvane',
          unknown: 'Idle reason unknown',
        },
      },
    },
  },
  ru: {
    remoteAccess: {
      open: 'Открывать из любой сети',
    },
    pair: {
      error: { not_saved: 'Принтер принял код, но сохранить его токен на этом компьютере не удалось. Попробуйте ещё раз.' },
    },
    production: {
      fleet: {
        group: {
          printing: 'Печатают',
          awaiting_removal: 'Ждут снятия',
          idle: 'Свободны',
          attention: 'Внимание',
          offline: 'Недоступны',
          not_participating: 'Не в производстве',
          not_in_cloud: 'Не в облаке',
        },
        idle: {
          no_work: 'В очереди нет работы',
          not_in_queue: 'Не в очереди',
          work_not_taken: 'Работа есть, но нужного материала в слотах нет',
          work_blocked: 'Работа в очереди заблокирована',
          no_compatible_work: 'Работа есть, но для другой модели принтера',
          not_polling: 'Не спрашивает работу — обновите или запустите Quorvane',
          unknown: 'Причина простоя неизвестна',
        },
      },
    },
  },
};
