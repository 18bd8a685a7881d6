// Russian texts of the interface, one nested table per key group.
// Feature areas keep their own groups beside their code (app/areaTexts.ts lists them).
export const ru = {
  "common": {
    "loading": "Загрузка...",
    "cancel": "Отмена",
    "clear": "Очистить",
    "save": "Сохранить",
    "confirm": "Подтвердить",
    "done": "Готово",
    "home": "На главную",
    "close": "Закрыть",
    "refresh": "Обновить",
    "success": "Успешно!",
    "great": "Отлично!",
    "retry": "Попробовать снова",
    "processing": "Обработка...",
    "checking": "Проверка...",
    "copied": "Скопировано",
    "copy": "Копировать",
    "notSpecified": "Не указано",
    "unknownError": "Неизвестная ошибка",
    "dismiss": "Скрыть",
    "hide": "Скрыть",
    "show": "Показать",
    "skipToContent": "Перейти к содержимому"
  },
  "appUpdate": {
    "title": "Доступно обновление",
    "description": "Доступна версия {{version}} (у вас {{current}}).",
    "notesTitle": "Что нового",
    "updateNow": "Обновить сейчас",
    "later": "Позже",
    "downloading": "Загрузка… {{percent}}%",
    "failed": "Не удалось обновить. Попробуйте позже."
  },
  "nav": {
    "navigation": "Навигация",
    "dashboard": "Dashboard",
    "settings": "Settings",
    "devices": "Устройства",
    "add": "Добавить",
    "logout": "Выйти",
    "pinSidebar": "Закрепить меню — вкладки принтера переедут сюда",
    "unpinSidebar": "Открепить меню — вернётся верхняя панель вкладок",
    "production": "Производство"
  },
  "windowControls": {
    "minimize": "Свернуть",
    "maximize": "Развернуть",
    "close": "Закрыть"
  },
  "updates": {
    "checkForUpdates": "Проверить обновления",
    "checking": "Проверка...",
    "noUpdates": "У вас последняя версия",
    "updateAvailable": "Доступно обновление",
    "version": "Версия",
    "downloadAndInstall": "Скачать и установить",
    "error": "Ошибка обновления",
    "retry": "Повторить",
    "managedByStore": "Обновляется через App Store"
  },
  "settings": {
    "title": "Настройки",
    "account": "Аккаунт",
    "name": "Имя:",
    "email": "Email:",
    "company": "Компания:",
    "notSpecifiedM": "Не указан",
    "device": "Устройство",
    "pcName": "Имя ПК:",
    "logoutBtn": "Выйти из аккаунта",
    "language": "Язык",
    "languageDescription": "Выберите язык интерфейса",
    "languageRu": "Русский",
    "languageEn": "Английский",
    "workshopCalm": "Спокойная главная",
    "workshopCalmDescription": "Карта цеха замирает и рисует кадр, только когда что-то меняется: меньше нагрузки на процессор и видеокарту. " + "В режиме отдыха камера всё равно движется. Настройка действует только на этом компьютере.",
    "enabled": "Включена",
    "disabled": "Выключена",
    "tab": {
      "general": "Общие",
      "account": "Аккаунт",
      "security": "Безопасность",
      "about": "О приложении"
    },
    "notifications": "Уведомления",
    "notificationsDescription": "Для принтера, открытого в приложении",
    "deleteAccount": "Удалить аккаунт",
    "deleteAccountTitle": "Удалить аккаунт?",
    "deletion": {
      "willDelete": "Удалятся аккаунт Kelvora и его данные, а также принтеры, зарегистрированные на вас, — вместе с доступом к ним у всех остальных.",
      "timing": "Мы удалим аккаунт и данные в течение {{days}} дней.",
      "reasonLabel": "Причина (необязательно)",
      "retry": "Повторить",
      "failed": "Не удалось отправить заявку. Проверьте соединение и повторите.",
      "acceptedTitle": "Заявка принята",
      "existingTitle": "Заявка уже есть",
      "acceptedBody": "Мы удалим аккаунт и данные в течение {{days}} дней. Заявка подана с адреса {{email}}.",
      "filedOn": "Подана {{date}}.",
      "status": {
        "pending": "Заявка на удаление принята. Мы удалим аккаунт и данные в течение 30 дней.",
        "approved": "Заявка на удаление одобрена. Данные удаляются.",
        "completed": "Аккаунт удалён."
      }
    },
    "security": {
      "title": "Вход и защита",
      "description": "Паролем, двухфакторной защитой и способами входа управляет кабинет Kelvora. Кнопка откроет его в браузере.",
      "password": "Пароль",
      "passwordBody": "Смена пароля для входа",
      "twoFactor": "Двухфакторная защита",
      "twoFactorBody": "Приложение-аутентификатор или ключ безопасности",
      "connections": "Способы входа",
      "connectionsBody": "Привязанные аккаунты и открытые сессии",
      "open": "Открыть кабинет",
      "descriptionInApp": "Пароль и двухфакторная защита настраиваются в кабинете Kelvora на id.kelvora.tech."
    },
    "about": {
      "help": "Помощь",
      "openLogs": "Открыть логи",
      "logsFailed": "Не удалось открыть папку логов.",
      "support": "Поддержка",
      "whatsNew": "Что нового"
    }
  },
  "errors": {
    "somethingWentWrong": "Что-то пошло не так",
    "retry": "Попробовать снова",
    "runner": {
      "idleTitle": "Пока ждём ответа, проведи нить",
      "idleHint": "Клик или пробел — старт · мышь или ↑ ↓ — сопло",
      "best": "Рекорд",
      "newBest": "Новый рекорд",
      "endPart": "Сопло задело деталь",
      "endClip": "Сопло задело зажим",
      "endBlob": "Сопло зацепило каплю",
      "endRunout": "Кончился филамент",
      "again": "Клик или пробел — ещё раз",
      "paused": "Пауза",
      "resume": "Клик или пробел — дальше",
      "filament": "Филамент",
      "nearMiss": "Впритирку",
      "mm": "мм",
      "mmps": "мм/с",
      "aria": "Мини-игра: проведите сопло мимо деталей на столе. Пробел — старт, стрелки — сопло.",
      "role": "игра"
    }
  },
  "printers": {
    "inactive": "Не активирован",
    "online": "Онлайн",
    "offline": "Оффлайн",
    "needsVpnShort": "Нужен VPN",
    "connect": "Подключиться",
    "unavailable": "Недоступен",
    "notFound": "Принтеры не найдены",
    "delete": "Удалить принтер",
    "deleteConfirmTitle": "Удалить принтер?",
    "fixConnection": "Исправить подключение",
    "accessStatus": {
      "device_no_vpn_short": "Нет VPN",
      "access_revoked_short": "Доступ закрыт",
      "user_no_vpn_peer_short": "Не зарегистрирован",
      "nftables_not_synced_short": "Не синхронизировано",
      "device_offline": "Принтер не в сети",
      "device_not_activated": "Принтер ещё не активирован",
      "device_no_vpn": "Принтер не подключён к VPN",
      "access_revoked": "Удалённый доступ отключён администратором",
      "user_no_vpn_peer": "Ваше устройство не зарегистрировано в VPN. Нажмите для исправления.",
      "nftables_not_synced": "Правила доступа не синхронизированы. Нажмите для переподключения."
    },
    "live": {
      "printing": "Печать",
      "paused": "Пауза",
      "idle": "Готов",
      "error": "Ошибка",
      "offline": "Не отвечает",
      "checking": "Проверяю",
      "progressLabel": "Прогресс печати"
    },
    "needsVpn": "Этот компьютер не подключён к VPN — принтер отсюда недоступен. Нажмите на карточку, чтобы подключиться.",
    "emptyDescription": "У вас пока нет зарегистрированных принтеров. Добавьте свой первый принтер, чтобы начать работу!",
    "noIPAddress": "У принтера нет IP адреса. Проверьте VPN подключение.",
    "deleteConfirm": "Вы уверены, что хотите удалить принтер \"{{name}}\" из аккаунта?",
    "deleteError": "Не удалось удалить принтер. Попробуйте позже."
  },
  "printerModel": {
    "label": "Модель принтера",
    "unknown": "Не знаю",
    "set": "Указать модель",
    "hasProfile": "Наш профиль",
    "noMatches": "Ничего не найдено",
    "search": "Поиск по вендору или модели",
    "catalogUnavailable": "Список моделей недоступен — принтер можно добавить и без него",
    "saveErrorForbidden": "Этой учётной записи нельзя менять модель принтера — её задаёт владелец или администратор устройства.",
    "saveErrorAuth": "Сессия истекла. Войдите заново и повторите.",
    "saveErrorNotFound": "Сервер больше не знает этот принтер. Обновите список.",
    "saveErrorNetwork": "Сервер не ответил. Проверьте связь и повторите.",
    "saveErrorStatus": "Сервер отказался сохранить модель (HTTP {{status}}). {{message}}"
  },
  "renamePrinter": {
    "title": "Переименовать принтер",
    "label": "Имя",
    "errorEmpty": "Введите имя.",
    "hintCloud": "Новое имя увидят все, у кого есть доступ к принтеру.",
    "hintLocal": "Имя хранится на этом компьютере.",
    "errorTooLong": "Не длиннее {{max}} символов.",
    "errorForbidden": "Переименовать принтер может только владелец или администратор устройства.",
    "errorAuth": "Сессия истекла. Войдите заново и повторите.",
    "errorNotFound": "Сервер больше не знает этот принтер. Обновите список.",
    "errorNetwork": "Сервер не ответил. Проверьте связь и повторите.",
    "errorStatus": "Сервер не сохранил имя (HTTP {{status}}). {{message}}"
  },
  "pair": {
    "title": "Спарить принтер",
    "submit": "Спарить",
    "cancel": "Отмена",
    "close": "Понятно",
    "action": "Спарить",
    "pending": {
      "title": "Заявка отправлена",
      "body": "Принтер уже спарен с другим устройством. Владелец подтверждает заявку у себя в приложении — на вкладке «Доступ» этого принтера. До тех пор прав у заявки нет."
    },
    "error": {
      "malformed": "Код — это шесть цифр.",
      "wrong": "Код не подошёл. Проверьте цифры на экране принтера.",
      "expired": "Код истёк. Выдайте новый на экране принтера.",
      "too_many_attempts": "Попытки для этого кода исчерпаны. Выдайте новый на экране принтера.",
      "unknown": "Принтер не ждёт код. Выдайте его на экране принтера.",
      "refused": "Принтер отказал в пейринге.",
      "too_fast": "Слишком часто. Подождите пару секунд и повторите.",
      "unreachable": "Принтер не отвечает. Проверьте, что на нём запущен Quorvane."
    },
    "subtitle": "Нажмите «Выдать код» на экране принтера и введите шесть цифр.",
    "code": "Код с экрана принтера"
  },
  "quorvane": {
    "badge": "Quorvane",
    "pairHint": "Умеет больше — введите код с экрана принтера"
  },
  "dashboard": {
    "addPrinter": "Добавить принтер",
    "clickToConnect": "Нажмите для подключения",
    "customize": "Настроить дашборд",
    "done": "Готово",
    "reset": "Сбросить",
    "addWidget": "Добавить",
    "allAdded": "Все виджеты добавлены",
    "remove": "Убрать",
    "dragHint": "Перетащить",
    "perRow": "Виджетов в ряд",
    "categoryPanels": "Панели",
    "categoryViews": "Разделы",
    "widgets": {
      "temperatureControl": "Управление нагревом",
      "temperatureChart": "Температурный график",
      "printStatus": "Статус печати",
      "excludeObjects": "Исключение объектов",
      "macros": "Макросы",
      "motion": "Движение",
      "outputs": "Выходы",
      "extrusion": "Экструзия",
      "powerDevices": "Питание",
      "printerInfo": "Система",
      "webcam": "Камера",
      "jobQueue": "Очередь",
      "console": "Консоль",
      "history": "История",
      "system": "Монитор системы",
      "reelmark": "Reelmark",
      "spoolman": "Spoolman",
      "timelapse": "Таймлапс",
      "files": "Файлы",
      "config": "Конфиг",
      "viewer": "3D Вид",
      "bedmesh": "Bed Mesh",
      "access": "Доступ",
      "limits": "Лимиты",
      "endstops": "Концевики",
      "retraction": "Ретракт",
      "sensors": "Датчики"
    },
    "vpnNeededForCloud": "Облачные принтеры недоступны без VPN",
    "vpnConnectFailed": "Не удалось подключиться к VPN. Проверьте сетевое подключение и попробуйте снова.",
    "autoFixFailed": "Не удалось восстановить доступ к принтеру. Проверьте подключение к VPN и попробуйте снова.",
    "dragHeight": "Потяните, чтобы задать высоту",
    "resetHeight": "Двойной клик — автоматическая высота",
    "perRowCount": "{{count}} в ряд"
  },
  "addPrinter": {
    "title": "Добавить принтер",
    "serialLabel": "Серийный номер принтера",
    "serialPlaceholder": "Например: PRINTER-001",
    "otpPlaceholder": "Например: 123456",
    "connectBtn": "Подключить",
    "connectingBtn": "Подключение...",
    "enterOTP": "Введите OTP код",
    "registrationError": "Ошибка регистрации",
    "invalidOTP": "Неверный OTP код",
    "activationError": "Ошибка активации принтера",
    "howToConnect": "Как подключить принтер",
    "fromPrinterScreen": "с экрана принтера.",
    "searching": "Поиск...",
    "findPrinter": "Найти принтер",
    "printerFound": "Принтер найден",
    "back": "Назад",
    "activating": "Активация...",
    "activate": "Активировать",
    "otpRequired": "Требуется OTP код",
    "choice": {
      "cloudTitle": "Принтер Kelvora",
      "cloudSubtitle": "По серийному номеру, через облако Kelvora"
    },
    "local": {
      "title": "Другой принтер",
      "name": "Название принтера",
      "namePlaceholder": "Например: Qidi",
      "host": "Адрес принтера",
      "hostPlaceholder": "192.168.1.50",
      "port": "Порт (необязательно)",
      "apiKey": "Ключ API (необязательно)",
      "moreOptions": "Ещё параметры",
      "submit": "Проверить и добавить",
      "checking": "Проверяем связь…",
      "subtitle": "Klipper с Moonraker в локальной сети",
      "enterHost": "Введите адрес принтера",
      "invalidHost": "Введите IP-адрес принтера (например, 192.168.1.50) — для загрузки файлов нужен именно IP-адрес, а не имя хоста.",
      "invalidPort": "Порт должен быть числом от 1 до 65535",
      "unreachable": "По этому адресу принтер не отвечает. Проверьте адрес и что принтер включён.",
      "duplicate": "Принтер с таким адресом уже добавлен.",
      "auth_required": "Принтер отвечает, но требует ключ API. Найдите его в moonraker.conf, секция [authorization].",
      "credentials_not_saved": "Принтер отвечает, но сохранить учётные данные не удалось. Попробуйте ещё раз."
    },
    "scan": {
      "title": "Поиск в локальной сети",
      "searching": "Ищем принтеры…",
      "rescan": "Искать заново",
      "add": "Добавить →",
      "needsKey": "нужен ключ API",
      "manualEntry": "Ввести адрес вручную",
      "hint": "Проверяем адреса вашей сети — принтер появится в списке, как только ответит.",
      "doneHint": "Выберите принтер из списка или введите адрес вручную.",
      "progress": "Проверено {{completed}} из {{total}}",
      "port": "порт {{port}}",
      "nothingFound": "Принтеры в сети не найдены.",
      "nothingFoundManual": "Принтеры в сети не найдены — введите адрес принтера вручную.",
      "unavailable": "Автопоиск в этой сети недоступен — введите адрес принтера вручную."
    },
    "otpLabel": "OTP код (с экрана принтера)",
    "otpTerm": "OTP код",
    "success": "Принтер успешно подключен!",
    "updatingList": "Обновление списка принтеров...",
    "enterSerial": "Введите серийный номер принтера",
    "tokenMissing": "Токен авторизации отсутствует. Перезайдите в приложение.",
    "serialDescription": "Введите серийный номер принтера. Если принтер новый — вы станете его владельцем.",
    "otpDescription": "Если принтер уже привязан к другому аккаунту — понадобится",
    "notBoundDescription": "Принтер ещё не привязан ни к одному аккаунту. Нажмите \"Активировать\" чтобы стать его владельцем.",
    "printerBound": "Принтер {{serial}} уже привязан к аккаунту.",
    "otpInstructions": "Откройте Quorvane на принтере → раздел \"OTP\" → \"Получить код\" и введите его ниже."
  },
  "workshop": {
    "view": {
      "label": "Вид главной",
      "workshop": "Цех",
      "list": "Список"
    },
    "look": {
      "label": "Вид принтеров",
      "contour": "Контур",
      "model": "Модели"
    },
    "rest": {
      "button": "Отдых",
      "exit": "Esc: выйти",
      "buttonHint": "Отдых: камера медленно облетает цех"
    },
    "state": {
      "printing": "Печатает",
      "paused": "На паузе",
      "awaiting": "Ждёт снятия",
      "error": "Ошибка",
      "idle": "Свободен"
    },
    "klippy": {
      "startup": "Klipper запускается",
      "disconnected": "Klipper не подключён",
      "unknown": "Состояние неизвестно"
    },
    "rack": {
      "title": "Склад",
      "open": "Открыть склад",
      "summary_one": "{{count}} катушка · {{mass}}",
      "summary_few": "{{count}} катушки · {{mass}}",
      "summary_many": "{{count}} катушек · {{mass}}",
      "summary_other": "{{count}} катушки · {{mass}}",
      "more": "ещё {{count}}",
      "label": "Склад филамента: {{summary}}"
    },
    "summary": {
      "label": "Сводка цеха",
      "printing_one": "печатает",
      "awaiting_one": "ждёт снятия",
      "errors_one": "ошибка",
      "nextFinish": "ближайшее завершение",
      "printing_few": "печатают",
      "printing_many": "печатают",
      "awaiting_few": "ждут снятия",
      "awaiting_many": "ждут снятия",
      "errors_few": "ошибки",
      "errors_many": "ошибок",
      "partial": "известно о {{known}} из {{total}}"
    },
    "today": {
      "title": "Сегодня",
      "hoursCaption": "печати",
      "gramsCaption": "филамента",
      "runsCaption": "без сбоя",
      "hours": "{{value, number(maximumFractionDigits: 1)}} ч",
      "grams": "{{value, number(maximumFractionDigits: 0)}} г",
      "runs": "{{ok}} из {{total}}",
      "load": "Загрузка {{percent}}%",
      "hourlyLabel": "Часы печати по часам суток",
      "partial": "Неполные данные: ответили {{answered}} из {{asked}}"
    },
    "arrows": {
      "nextPlain": "Следующий принтер",
      "prevPlain": "Предыдущий принтер",
      "next": "Следующий принтер: {{name}}",
      "prev": "Предыдущий принтер: {{name}}"
    },
    "dock": {
      "label": "Панель принтера",
      "open": "Открыть",
      "material": "Материал",
      "mesh": "Карта стола",
      "firstLayer": "Первый слой",
      "fromQueue": "Из очереди",
      "layerUnknown": "Слой —",
      "cool": "Остудить",
      "speed": "Скорость",
      "flow": "Поток",
      "fan": "Обдув",
      "mm": "мм",
      "zLower": "Опустить сопло",
      "zRaise": "Поднять сопло",
      "empty": "пусто",
      "lastJob": "Последняя работа",
      "recentFiles": "Последние файлы",
      "allFiles": "Все файлы",
      "startConfirm": "Ещё раз: старт",
      "job": {
        "completed": "готово",
        "cancelled": "отменён",
        "failed": "оборван"
      },
      "prep": "Подготовка",
      "home": "Домой",
      "homeConfirm": "Ещё раз: домой",
      "level": "Выровнять",
      "levelConfirm": "Ещё раз: выровнять",
      "console": "Консоль",
      "chainTitle": "Где обрыв",
      "chain": {
        "hub": "Hub",
        "vpn": "VPN",
        "printer": "Принтер",
        "klipper": "Klipper"
      },
      "order": "Заказ",
      "goLive": "Эфир",
      "light": "Свет",
      "meshRange": "7×7, размах {{value, number(minimumFractionDigits: 3; maximumFractionDigits: 3)}} мм",
      "layerOfTotal": "Слой {{current}} из {{total}}",
      "layerOnly": "Слой {{current}}",
      "finishAt": "к {{time}}",
      "setTarget": "{{name}}: задать температуру",
      "zStep": "Шаг {{value}} мм",
      "grams": "{{value}} г",
      "stoppedAt": "Остановилось на {{percent}} %",
      "stoppedLayer": "слой {{layer}}",
      "seenAgo": "{{time}} назад",
      "lastKnown": "Последнее: {{file}}, {{percent}} %",
      "lastKnownFile": "Последнее: {{file}}",
      "partOf": "Деталь {{seq}} из {{total}}",
      "doneOf": "годных {{done}}"
    },
    "actions": {
      "pause": "Пауза",
      "resume": "Продолжить",
      "zOffset": "Поправка Z",
      "zUp": "+0,05 мм",
      "zDown": "−0,05 мм",
      "recancel": "Отменить и заново",
      "recancelConfirm": "Ещё раз: заново",
      "cancel": "Отмена",
      "cancelConfirm": "Ещё раз: отмена",
      "repeat": "Повторить",
      "restartFile": "Запустить заново",
      "newPrint": "Новая печать",
      "moveAxes": "Подвинуть оси",
      "good": "Годная",
      "scrap": "Брак",
      "whatHappened": "Что случилось",
      "console": "Консоль",
      "restart": "Перезапуск",
      "restartConfirm": "Ещё раз: перезапуск",
      "fix": "Починить связь",
      "diagnostics": "Диагностика",
      "rename": "Переименовать",
      "more": "Ещё",
      "back": "Назад",
      "restartOffer": "Печать отменена. Уберите остаток со стола",
      "restartOfferFile": "Файл: {{file}}",
      "notice": {
        "fileUnknown": "{{name}}: не удалось узнать файл печати. Печать не тронута.",
        "fileChanged": "{{name}}: печатается уже другой файл. Печать не тронута.",
        "noLastFile": "{{name}}: в истории нет файла для повтора.",
        "waiting": "Команда отправлена, ждём принтер",
        "checkPrinter": "{{name}}: принтер не ответил вовремя, команда могла выполниться. Проверьте его, прежде чем нажимать снова.",
        "zUnknown": "{{name}}: принтер не ответил вовремя, поправка могла примениться. Посмотрите на принтер: второе нажатие добавит ещё 0,05 мм.",
        "notRestartable": "{{name}}: принтер не в простое после отмены. Файл не запущен.",
        "fileExpired": "{{name}}: отменённый файл уже забыт. Запустите его из файлов принтера.",
        "serverGivesWork": "{{name}}: работу этому принтеру выдаёт сервер. Файл не запущен, печать не тронута.",
        "printerGone": "{{name}}: принтера больше нет в списке. Команда не отправлена.",
        "fileSuperseded": "{{name}}: с тех пор на принтере печатался другой файл. Прежний файл забыт и не запущен.",
        "finishedOnBed": "{{name}}: печать дошла до конца, на столе готовая деталь. Файл не запущен.",
        "lastJobUnknown": "{{name}}: не удалось проверить, что печаталось последним. Файл не запущен.",
        "machineBusy": "{{name}}: принтер занят. Команда не отправлена.",
        "zUnknownStep": "{{name}}: принтер не ответил вовремя, поправка могла примениться. " + "Посмотрите на принтер: второе нажатие добавит ещё {{step, number(minimumFractionDigits: 2; maximumFractionDigits: 2)}} мм.",
        "historyUnknown": "{{name}}: не удалось прочитать историю принтера. Печать не запущена.",
        "stateUnknown": "{{name}}: принтер не ответил на вопрос о состоянии. Команда не отправлена.",
        "restartByPage": "{{name}}: стол горячий или его температура не прочитана — перезапуск со страницы принтера."
      }
    },
    "commands": {
      "actions": {
        "pause": "Пауза",
        "resume": "Продолжить",
        "cancel": "Отмена печати",
        "recancel": "Отменить и заново",
        "restartFile": "Запустить заново",
        "repeat": "Повторить печать",
        "zUp": "Поправка Z +0,05 мм",
        "zDown": "Поправка Z −0,05 мм",
        "restart": "Перезапуск Klipper"
      },
      "heaterNames": {
        "extruder": "Хотенд",
        "extruder1": "Хотенд 2",
        "bed": "Стол"
      },
      "heaters": "Пресет нагрева",
      "cooldown": "Остудить всё",
      "lightOn": "Свет: вкл",
      "lightOff": "Свет: выкл",
      "home": "Домой (G28)",
      "refusal": {
        "printer": "принтер отказал",
        "unreachable": "нет связи с принтером, команда не ушла",
        "forbidden": "нет прав на эту команду, принтер её не получил",
        "network": "связь оборвалась, команда могла не дойти",
        "printerSaid": "Klipper: {{message}}"
      },
      "phase": {
        "refused": "не выполнено",
        "runningSr": "идёт",
        "running": "идёт · {{s}} с",
        "done": "выполнено за {{s}} с",
        "unknown": "нет ответа за {{s}} с"
      },
      "log": "Журнал команд",
      "heater": "{{name}} → {{target}} °C",
      "heaterOff": "{{name}} → выкл",
      "speed": "Скорость {{percent}} %",
      "flow": "Поток {{percent}} %",
      "fan": "Обдув {{percent}} %",
      "z": "Поправка Z {{delta}} мм",
      "level": "Выравнивание ({{macro}})",
      "startFile": "Печать: {{file}}",
      "refusedNotice": "{{name}}: {{reason}}",
      "noAnswer": "Ответа нет: команда могла выполниться, посмотрите на камеру, прежде чем нажимать снова.",
      "dropped": "Связь оборвалась посреди команды: она могла выполниться, посмотрите на камеру, прежде чем нажимать снова.",
      "logToggle": "Журнал · {{count}}"
    },
    "camera": {
      "snapshot": "Снимок",
      "live": "В эфире",
      "open": "Открыть камеру",
      "label": "Камера: {{name}}"
    },
    "search": {
      "placeholder": "Найти действие",
      "clear": "Очистить поиск",
      "empty": "Нет такого действия",
      "aliases": {
        "rename": "имя название назвать",
        "delete": "убрать стереть",
        "diagnostics": "проверка связь сеть",
        "model": "тип вендор производитель",
        "console": "терминал gcode команда",
        "participation": "производство очередь",
        "moveAxes": "оси двигать парковка home",
        "restart": "klipper firmware прошивка",
        "newPrint": "файл печать запустить",
        "open": "страница подробнее",
        "pause": "стоп остановить",
        "cancel": "стоп прервать остановить",
        "fix": "vpn доступ",
        "pair": "привязать токен",
        "zOffset": "z смещение высота сопло стол"
      },
      "label": "Найти действие: {{name}}",
      "foundActive": "Найдено: {{count}}. Enter: {{label}}"
    },
    "noWebgl": "Цех не запускается: на этом компьютере нет WebGL2. Показан список принтеров.",
    "sceneLost": "Цех перестал рисоваться, поэтому показан список. Откройте главную заново, чтобы попробовать ещё раз.",
    "tag": {
      "left": "Осталось {{time}}"
    },
    "probe": {
      "hint": "Цех · нажмите на пол: замер",
      "value": "Цех · X {{x}} Y {{y}} {{height}} мм"
    },
    "ring": {
      "label": "Действия: {{name}}"
    }
  },
  "login": {
    "heading": "Вход",
    "tagline": "Все принтеры Kelvora в одном приложении — статус, камеры, печать и филамент.",
    "description": "Войдите под аккаунтом Kelvora, чтобы получить доступ к принтерам.",
    "usernameLabel": "Email или логин",
    "passwordLabel": "Пароль",
    "showPassword": "Показать пароль",
    "hidePassword": "Скрыть пароль",
    "rememberDevice": "Запомнить это устройство",
    "authorizing": "Входим...",
    "authorize": "Войти",
    "touchIdButton": "Войти через Touch ID",
    "divider": "или",
    "continueWith": "Продолжить с {{provider}}",
    "providerHint": "Откроется браузер для подтверждения входа, после чего вы вернётесь в Kelvora Hub.",
    "providerHintInApp": "Откроется защищённое окно входа, после чего вы вернётесь в Kelvora Hub.",
    "features": {
      "printers": {
        "title": "Все принтеры в одном окне",
        "body": "Статус, камера и ход печати — рядом, без переключений."
      },
      "anywhere": {
        "title": "Доступ из любой сети",
        "body": "Встроенный VPN соединяет с мастерской откуда угодно."
      },
      "control": {
        "title": "Управление печатью и филаментом",
        "body": "Запуск, пауза и настройка задания, работа с материалом."
      }
    },
    "notice": {
      "waitingForBrowser": "Завершите вход через {{provider}} в браузере — ждём подтверждения.",
      "waitingForApple": "Продолжите вход в окне Apple",
      "waitingForSheet": "Завершите вход через {{provider}} в окне входа.",
      "stopWaiting": "Отменить и войти паролем"
    },
    "errors": {
      "usernameRequired": "Введите email или логин",
      "passwordRequired": "Введите пароль"
    },
    "mfaTitle": "Двухфакторная аутентификация",
    "mfaDescription": "Введите код из приложения-аутентификатора",
    "mfaSubmit": "Подтвердить",
    "enroll": {
      "link": "Нет аккаунта? Создать",
      "heading": "Регистрация",
      "description": "Создайте аккаунт Kelvora — он же откроет доступ к принтерам и VPN.",
      "submit": "Продолжить",
      "submitting": "Отправляем...",
      "emailTitle": "Проверьте почту",
      "emailBody": "Мы отправили письмо со ссылкой. Откройте её — и вернётесь сюда уже под своим аккаунтом.",
      "unavailable": "Регистрация сейчас недоступна. Попробуйте позже.",
      "accountType": {
        "personal": "Частное лицо",
        "business": "Компания"
      },
      "back": "Уже есть аккаунт? Войти"
    },
    "consent": {
      "heading": "Правила пользования",
      "description": "Прежде чем завести аккаунт, ознакомьтесь с условиями и политикой конфиденциальности.",
      "agreePrefix": "Я прочитал и принимаю",
      "terms": "Условия использования",
      "and": "и",
      "privacy": "Политику конфиденциальности",
      "continue": "Согласен, продолжить",
      "back": "Уже есть аккаунт? Войти"
    }
  },
  "auth": {
    "errors": {
      "offline": "Нет подключения к интернету. Принтеры в локальной сети остаются доступны.",
      "cancelled": "Вход отменён.",
      "server": "Сервер авторизации недоступен. Попробуйте позже.",
      "invalidCredentials": "Неверный логин или пароль.",
      "sessionExpired": "Сессия истекла. Войдите заново.",
      "flowTimeout": "Время ожидания входа истекло. Начните заново.",
      "storage": "Не удалось сохранить данные входа на этом устройстве.",
      "unknown": "Не удалось войти. Попробуйте ещё раз."
    },
    "sessionExpired": "Сессия истекла. Войдите заново.",
    "logoutError": "Ошибка выхода из системы",
    "tokensCleared": "Сохраненные токены очищены",
    "tokenClearError": "Ошибка очистки токенов:",
    "biometricNoSavedTokens": "Сессия истекла. Пожалуйста, войдите с паролем."
  },

  "vpn": {
    "title": "Управление VPN"
  },
  "miravell": {
    "annotation": "Разметка записей"
  },
  "printer": {
    "notFound": "Принтер не найден",
    "checkVpn": "Проверьте VPN-подключение или вернитесь на главную"
  },
  "pp": {
    "runCommandConfirm": "Выполнить команду {{cmd}}?",
    "runCommandDanger": "Это прервёт все активные процессы.",
    "execute": "Выполнить",
    "hide": "Скрыть",
    "moonrakerWarning": "Предупреждение Moonraker",
    "moonrakerComponentsError": "Ошибка компонентов Moonraker",
    "moonrakerFailedComponents": "Не загрузились: {{list}}",
    "saveConfig": "Сохранить конфиг",
    "saveConfigConfirm": "Сохранить изменения конфигурации? Будет выполнен SAVE_CONFIG и перезапуск прошивки.",
    "saveConfigDismiss": "Скрыть уведомление",
    "saveConfigPending": "В Klipper есть несохранённые изменения конфигурации.",
    "saveConfigPendingItems": "Изменено: {{items}}",
    "saveConfigRefusedNotReady": "Klipper не готов — запись отменена.",
    "saveConfigRefusedPrinting": "Идёт печать — запись конфига перезапустит Klipper и прервёт её. Запишите после печати.",
    "saveConfigRefusedUnknown": "Не удалось проверить, идёт ли печать, — запись отменена. Попробуйте ещё раз.",
    "extrusionUnavailable": "Сопло не нагрето",
    "extrusionColdHint": "Нагрейте выбранное сопло в панели температур. Экструзия и ретракт станут доступны, когда оно прогреется.",
    "noPrinterIp": "IP-адрес принтера не найден",
    "noVpnConnection": "VPN-подключение не установлено. Проверьте состояние подключения.",
    "endpointResolving": "Подключаемся к принтеру…",
    "endpointUnavailable": "API принтера недоступен",
    "endpointUnavailableHintLocal": "Принтер не ответил ни на одном порту. Убедитесь, что он включён и находится в той же сети.",
    "endpointUnavailableHint": "Не ответили ни защищённый прокси (порт 7200), ни служебный порт (7125). Проверьте VPN-подключение и убедитесь, что принтер включён.",
    "notConnectedPrinter": "Принтер не подключён",
    "klipperStopped": "Принтер остановлен",
    "klipperError": "Ошибка Klipper",
    "klipperStarting": "Klipper запускается",
    "klipperStartingHint": "Принтер загружает конфигурацию — управление вернётся через несколько секунд.",
    "klipperDisconnected": "Нет связи с Klipper",
    "klipperDisconnectedHint": "Moonraker не видит службу Klipper. Проверьте, запущена ли она на принтере.",
    "hotend": "Хотэнд",
    "bed": "Стол",
    "chamber": "Камера",
    "state": {
      "standby": "Готов",
      "printing": "Печатает",
      "paused": "Пауза",
      "complete": "Завершено",
      "cancelled": "Отменено",
      "error": "Ошибка"
    }
  },
  "printerAuth": {
    "model": "Модель принтера",
    "modelUnknown": "Моего принтера нет в списке",
    "username": "Логин",
    "password": "Пароль",
    "apiKey": "Ключ API",
    "submit": "Подключиться",
    "rejected": "Не подошло. Проверьте данные и попробуйте ещё раз.",
    "explain": {
      "apiKey": "Принтер требует ключ API. Он в moonraker.conf, секция [authorization].",
      "account": "Принтер требует логин и пароль Moonraker."
    }
  },
  "gcode": {
    "restart": "Перезапустить Klipper",
    "firmwareRestart": "Перезапуск прошивки"
  },
  "production": {
    "notAPlanner": "Вы можете смотреть очередь, но не менять её. Попросите у администратора роль оператора.",
    "nameTaken": "Очередь с таким названием уже есть.",
    "writeFailed": "Изменение не сохранено.",
    "inventory": {
      "errors": {
        "forbidden": "Менять склад может только оператор или администратор компании.",
        "noSpool": "Такой катушки на складе нет. Обновите список.",
        "writtenOff": "Катушка списана, её больше нельзя менять."
      }
    },
    "fleet": {
      "eta": {
        "m": "{{m}} мин",
        "hm": "{{h}} ч {{m}} мин"
      }
    }
  }
};
