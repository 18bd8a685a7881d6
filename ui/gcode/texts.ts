// Texts of the print-file screens: colour modes, library, files tab,
// preview, viewer and the print dialog.
import type { AreaTexts } from '../i18n/merge';

export const gcodeTexts: AreaTexts = {
  en: {
    printFiles: {
      colour: {
        label: 'Colouring',
        mode: { layerTime: 'Layer time', speed: 'Speed', feature: 'Line type', height: 'Height', width: 'Width', tool: 'Extruder', layer: 'Layer' },
        hint: {
          layerTime: 'Estimated time per layer — a short layer has had less time to cool. Ignores acceleration, so it ranks layers rather than timing them.',
          speed: 'Print speed of each extrusion',
          feature: 'What the slicer laid down: walls, infill, support',
          height: 'Layer height of each extrusion',
          width: 'Extrusion width of each line',
          tool: 'Which extruder laid the line',
          layer: 'Height gradient from the bed up',
        },
        feature: {
          outerWall: 'Outer wall', innerWall: 'Inner wall', topSurface: 'Top surface', bottomSurface: 'Bottom surface', solidInfill: 'Solid infill',
          sparseInfill: 'Sparse infill', bridge: 'Bridge', support: 'Support', skirt: 'Skirt / brim', seamStart: 'Seam start', other: 'Other',
        },
        extruder: 'Extruder {{n}}',
        unit: { speed: 'mm/s', mm: 'mm', min: 'min', s: 's' },
        noVariation: 'No variation in this file',
      },
      library: {
        upload: 'Upload G-code',
        stage: { hashing: 'Reading the file…', uploading: 'Uploading…', finalizing: 'Closing the upload…' },
        cancel: 'Cancel',
        unavailable: 'The file library is not available on the server yet.',
        notUploaded: 'The file was not uploaded.',
        forbidden: 'Your account is not attached to a company. Ask an administrator to add you.',
        empty: 'No files yet. G-code uploaded here is stored encrypted for the whole company and available to any order — no more hunting for it on somebody\'s laptop.',
        loading: 'Loading…',
      },
    },
  },
  ru: {
    printFiles: {
      colour: {
        label: 'Раскраска',
        mode: { layerTime: 'Время слоя', speed: 'Скорость', feature: 'Тип линии', height: 'Высота', width: 'Ширина', tool: 'Экструдер', layer: 'Слой' },
        hint: {
          layerTime: 'Оценка времени печати слоя — короткий слой хуже успевает остыть. Ускорения не учитываются, поэтому сравнивать слои можно, а верить абсолютным числам нет.',
          speed: 'Скорость печати каждой линии',
          feature: 'Что печаталось: стенки, заполнение, поддержки',
          height: 'Высота слоя для каждой линии',
          width: 'Ширина экструзии каждой линии',
          tool: 'Каким экструдером напечатана линия',
          layer: 'Градиент по высоте, снизу вверх',
        },
        feature: {
          outerWall: 'Внешняя стенка', innerWall: 'Внутренняя стенка', topSurface: 'Верхняя поверхность', bottomSurface: 'Нижняя поверхность',
          solidInfill: 'Сплошное заполнение', sparseInfill: 'Разреженное заполнение', bridge: 'Мост', support: 'Поддержки', skirt: 'Юбка / кайма',
          seamStart: 'Начало шва', other: 'Прочее',
        },
        extruder: 'Экструдер {{n}}',
        unit: { speed: 'мм/с', mm: 'мм', min: 'мин', s: 'с' },
        noVariation: 'В этом файле не меняется',
      },
      library: {
        upload: 'Загрузить G-code',
        stage: { hashing: 'Читаем файл…', uploading: 'Загружаем…', finalizing: 'Закрываем загрузку…' },
        cancel: 'Отменить',
        unavailable: 'Библиотека файлов пока недоступна на сервере.',
        notUploaded: 'Файл не загрузился.',
        forbidden: 'Аккаунт не привязан к компании. Попросите администратора добавить вас.',
        empty: 'Файлов пока нет. Загруженный сюда G-code хранится у компании зашифрованным и доступен любому заказу — искать его на чьём-то ноутбуке больше не придётся.',
        loading: 'Загрузка…',
      },
    },
  },
};
