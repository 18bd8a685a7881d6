// English texts of the interface, one nested table per key group.
// Feature areas keep their own groups beside their code (app/areaTexts.ts lists them).
export const en = {
  "common": {
    "loading": "Loading...",
    "cancel": "Cancel",
    "clear": "Clear",
    "save": "Save",
    "confirm": "Confirm",
    "done": "Done",
    "home": "Home",
    "close": "Close",
    "refresh": "Refresh",
    "success": "Success!",
    "great": "Great!",
    "retry": "Try again",
    "processing": "Processing...",
    "checking": "Checking...",
    "copied": "✓ Copied",
    "copy": "Copy",
    "notSpecified": "Not specified",
    "unknownError": "Unknown error",
    "dismiss": "Dismiss",
    "hide": "Hide",
    "show": "Show",
    "skipToContent": "Skip to content"
  },
  "appUpdate": {
    "title": "Update available",
    "description": "Version {{version}} is available (you have {{current}}).",
    "notesTitle": "What's new",
    "updateNow": "Update now",
    "later": "Later",
    "downloading": "Downloading… {{percent}}%",
    "failed": "Update failed. You can try again later."
  },
  "nav": {
    "navigation": "Navigation",
    "dashboard": "Dashboard",
    "settings": "Settings",
    "devices": "Devices",
    "add": "Add",
    "logout": "Log out",
    "pinSidebar": "Pin the sidebar — it takes over the printer tabs",
    "unpinSidebar": "Unpin the sidebar — the top tab bar comes back",
    "production": "Production"
  },
  "windowControls": {
    "minimize": "Minimize",
    "maximize": "Maximize",
    "close": "Close"
  },
  "updates": {
    "checkForUpdates": "Check for updates",
    "checking": "Checking...",
    "noUpdates": "You have the latest version",
    "updateAvailable": "Update available",
    "version": "Version",
    "downloadAndInstall": "Download and install",
    "error": "Update error",
    "retry": "Retry",
    "managedByStore": "Updated through the App Store"
  },
  "settings": {
    "title": "Settings",
    "account": "Account",
    "name": "Name:",
    "email": "Email:",
    "company": "Company:",
    "notSpecifiedM": "Not specified",
    "device": "Device",
    "pcName": "PC Name:",
    "logoutBtn": "Sign out",
    "language": "Language",
    "languageDescription": "Choose the interface language",
    "languageRu": "Russian",
    "languageEn": "English",
    "workshopCalm": "Calm home",
    "workshopCalmDescription": "The workshop map holds still and draws a frame only when something changes, which takes less CPU and GPU. Rest mode still moves the camera. This setting applies to this computer only.",
    "enabled": "Enabled",
    "disabled": "Disabled",
    "tab": {
      "general": "General",
      "account": "Account",
      "security": "Security",
      "about": "About"
    },
    "notifications": "Notifications",
    "notificationsDescription": "For the printer open in the app",
    "deleteAccount": "Delete account",
    "deleteAccountTitle": "Delete your account?",
    "deletion": {
      "willDelete": "Your Kelvora account and its data will be deleted, along with the printers registered to you — and everyone else's access to them.",
      "timing": "We will delete the account and its data within {{days}} days.",
      "reasonLabel": "Reason (optional)",
      "retry": "Try again",
      "failed": "Could not send the request. Check your connection and try again.",
      "acceptedTitle": "Request received",
      "existingTitle": "You already have a request",
      "acceptedBody": "We will delete the account and its data within {{days}} days. The request was filed for {{email}}.",
      "filedOn": "Filed {{date}}.",
      "status": {
        "pending": "Deletion request received. We will delete the account and data within 30 days.",
        "approved": "Deletion request approved. The data is being deleted.",
        "completed": "The account has been deleted."
      }
    },
    "security": {
      "title": "Sign-in and security",
      "description": "Your password, two-factor protection, and sign-in methods are managed in your Kelvora account. This opens it in your browser.",
      "password": "Password",
      "passwordBody": "Change the password you sign in with",
      "twoFactor": "Two-factor authentication",
      "twoFactorBody": "An authenticator app or a security key",
      "connections": "Sign-in methods",
      "connectionsBody": "Linked accounts and open sessions",
      "open": "Open account",
      "descriptionInApp": "Your password and two-factor protection are managed in your Kelvora account at id.kelvora.tech."
    },
    "about": {
      "help": "Help",
      "openLogs": "Open logs",
      "logsFailed": "Couldn't open the logs folder.",
      "support": "Support",
      "whatsNew": "What's new"
    }
  },
  "errors": {
    "somethingWentWrong": "Something went wrong",
    "retry": "Try again",
    "runner": {
      "idleTitle": "While we wait, lay down a line",
      "idleHint": "Click or Space to start · mouse or ↑ ↓ to steer",
      "best": "Best",
      "newBest": "New best",
      "endPart": "The nozzle hit a part",
      "endClip": "The nozzle hit a bed clip",
      "endBlob": "The nozzle caught a blob",
      "endRunout": "Out of filament",
      "again": "Click or Space to go again",
      "paused": "Paused",
      "resume": "Click or Space to carry on",
      "filament": "Filament",
      "nearMiss": "Close call",
      "mm": "mm",
      "mmps": "mm/s",
      "aria": "Mini-game: steer the nozzle past the parts on the bed. Space to start, arrow keys to steer.",
      "role": "game"
    }
  },
  "printers": {
    "inactive": "Not activated",
    "online": "Online",
    "offline": "Offline",
    "needsVpnShort": "VPN needed",
    "connect": "Connect",
    "unavailable": "Unavailable",
    "notFound": "No printers found",
    "delete": "Delete printer",
    "deleteConfirmTitle": "Delete this printer?",
    "fixConnection": "Fix Connection",
    "accessStatus": {
      "device_no_vpn_short": "No VPN",
      "access_revoked_short": "Access denied",
      "user_no_vpn_peer_short": "Not registered",
      "nftables_not_synced_short": "Not synced",
      "device_offline": "Printer is not online",
      "device_not_activated": "Printer is not yet activated",
      "device_no_vpn": "Printer is not connected to VPN",
      "access_revoked": "Remote access has been disabled by the administrator",
      "user_no_vpn_peer": "Your device is not registered in VPN. Click to fix.",
      "nftables_not_synced": "Access rules are not synced. Click to reconnect."
    },
    "live": {
      "printing": "Printing",
      "paused": "Paused",
      "idle": "Ready",
      "error": "Error",
      "offline": "Not responding",
      "checking": "Checking",
      "progressLabel": "Print progress"
    },
    "needsVpn": "This computer is not connected to the VPN, so the printer is unreachable from here. Click the card to connect.",
    "emptyDescription": "You don't have any registered printers yet. Add your first printer to get started!",
    "noIPAddress": "Printer has no IP address. Check your VPN connection.",
    "deleteConfirm": "Are you sure you want to remove printer \"{{name}}\" from your account?",
    "deleteError": "Failed to delete printer. Please try again later."
  },
  "printerModel": {
    "label": "Printer model",
    "unknown": "I don't know",
    "set": "Set model",
    "hasProfile": "Our profile",
    "noMatches": "Nothing found",
    "search": "Search by vendor or model",
    "catalogUnavailable": "The model list is unavailable — you can add the printer without it",
    "saveErrorForbidden": "This account may not change the model of this printer — it is set by its owner or an administrator.",
    "saveErrorAuth": "Your session has expired. Sign in again and repeat.",
    "saveErrorNotFound": "The server no longer knows this printer. Refresh the list.",
    "saveErrorNetwork": "The server did not answer. Check the connection and try again.",
    "saveErrorStatus": "The server refused to save the model (HTTP {{status}}). {{message}}"
  },
  "renamePrinter": {
    "title": "Rename printer",
    "label": "Name",
    "errorEmpty": "Enter a name.",
    "hintCloud": "Everyone with access to this printer will see the new name.",
    "hintLocal": "The name is stored on this computer.",
    "errorTooLong": "{{max}} characters at most.",
    "errorForbidden": "Only the owner or an admin of this device can rename it.",
    "errorAuth": "Your session has expired. Sign in again and retry.",
    "errorNotFound": "The server no longer knows this printer. Refresh the list.",
    "errorNetwork": "The server did not respond. Check your connection and retry.",
    "errorStatus": "The server did not save the name (HTTP {{status}}). {{message}}"
  },
  "pair": {
    "title": "Pair printer",
    "submit": "Pair",
    "cancel": "Cancel",
    "close": "Got it",
    "action": "Pair",
    "pending": {
      "title": "Request sent",
      "body": "This printer already has an owner. They approve the request in their own app, on this printer's Access tab. Until then the request has no rights."
    },
    "error": {
      "malformed": "The code is six digits.",
      "wrong": "That code did not match. Check the digits on the printer's screen.",
      "expired": "The code has expired. Issue a new one on the printer's screen.",
      "too_many_attempts": "This code is out of attempts. Issue a new one on the printer's screen.",
      "unknown": "The printer is not expecting a code. Issue one on its screen.",
      "refused": "The printer refused to pair.",
      "too_fast": "Too fast. Wait a couple of seconds and try again.",
      "unreachable": "The printer is not answering. Check that Quorvane is running on it."
    },
    "subtitle": "Press “Issue code” on the printer's screen and type the six digits.",
    "code": "Code from the printer's screen"
  },
  "quorvane": {
    "badge": "Quorvane",
    "pairHint": "Can do more — enter the code from the printer screen"
  },
  "dashboard": {
    "addPrinter": "Add Printer",
    "clickToConnect": "Click to connect",
    "customize": "Customize dashboard",
    "done": "Done",
    "reset": "Reset",
    "addWidget": "Add",
    "allAdded": "All widgets added",
    "remove": "Remove",
    "dragHint": "Drag",
    "perRow": "Widgets per row",
    "categoryPanels": "Panels",
    "categoryViews": "Sections",
    "widgets": {
      "temperatureControl": "Heating Control",
      "temperatureChart": "Temperature Chart",
      "printStatus": "Print Status",
      "excludeObjects": "Exclude Objects",
      "macros": "Macros",
      "motion": "Motion",
      "outputs": "Outputs",
      "extrusion": "Extrusion",
      "powerDevices": "Power",
      "printerInfo": "System",
      "webcam": "Camera",
      "jobQueue": "Queue",
      "console": "Console",
      "history": "History",
      "system": "System Monitor",
      "reelmark": "Reelmark",
      "spoolman": "Spoolman",
      "timelapse": "Timelapse",
      "files": "Files",
      "config": "Config",
      "viewer": "3D Viewer",
      "bedmesh": "Bed Mesh",
      "access": "Access",
      "limits": "Limits",
      "endstops": "Endstops",
      "retraction": "Retraction",
      "sensors": "Sensors"
    },
    "vpnNeededForCloud": "Cloud printers are unavailable without the VPN",
    "vpnConnectFailed": "Unable to connect to the VPN. Check your network connection and try again.",
    "autoFixFailed": "Unable to restore access to the printer. Check the VPN connection and try again.",
    "dragHeight": "Drag to set height",
    "resetHeight": "Double-click for automatic height",
    "perRowCount": "{{count}} per row"
  },
  "addPrinter": {
    "title": "Add Printer",
    "serialLabel": "Printer serial number",
    "serialPlaceholder": "Example: PRINTER-001",
    "otpPlaceholder": "Example: 123456",
    "connectBtn": "Connect",
    "connectingBtn": "Connecting...",
    "enterOTP": "Enter OTP code",
    "registrationError": "Registration error",
    "invalidOTP": "Invalid OTP code",
    "activationError": "Printer activation error",
    "howToConnect": "How to connect a printer",
    "fromPrinterScreen": "from the printer screen.",
    "searching": "Searching...",
    "findPrinter": "Find printer",
    "printerFound": "Printer found",
    "back": "Back",
    "activating": "Activating...",
    "activate": "Activate",
    "otpRequired": "OTP code required",
    "choice": {
      "cloudTitle": "Kelvora printer",
      "cloudSubtitle": "By serial number, via the Kelvora cloud"
    },
    "local": {
      "title": "Other printer",
      "name": "Printer name",
      "namePlaceholder": "Example: Qidi",
      "host": "Printer address",
      "hostPlaceholder": "192.168.1.50",
      "port": "Port (optional)",
      "apiKey": "API key (optional)",
      "moreOptions": "More options",
      "submit": "Verify and add",
      "checking": "Checking connection…",
      "subtitle": "Klipper with Moonraker on your local network",
      "enterHost": "Enter the printer's address",
      "invalidHost": "Enter the printer's IP address (for example, 192.168.1.50) — file uploads require an IP address, not a hostname.",
      "invalidPort": "Port must be a number between 1 and 65535",
      "unreachable": "The printer at this address is not responding. Check the address and that the printer is powered on.",
      "duplicate": "A printer with this address has already been added.",
      "auth_required": "The printer responded but requires an API key. Find it in moonraker.conf, under the [authorization] section.",
      "credentials_not_saved": "The printer responded, but its credentials could not be saved. Please try again."
    },
    "scan": {
      "title": "Local network search",
      "searching": "Looking for printers…",
      "rescan": "Search again",
      "add": "Add →",
      "needsKey": "API key needed",
      "manualEntry": "Enter the address manually",
      "hint": "Checking the addresses on your network — printers appear here as soon as they answer.",
      "doneHint": "Pick a printer from the list, or enter an address manually.",
      "progress": "Checked {{completed}} of {{total}}",
      "port": "port {{port}}",
      "nothingFound": "No printers found on the network.",
      "nothingFoundManual": "No printers found on the network — enter the printer's address manually.",
      "unavailable": "Automatic search is unavailable on this network — enter the printer's address manually."
    },
    "otpLabel": "OTP code (from printer screen)",
    "otpTerm": "OTP code",
    "success": "Printer connected successfully!",
    "updatingList": "Updating printer list...",
    "enterSerial": "Enter printer serial number",
    "tokenMissing": "Authorization token missing. Please sign in again.",
    "serialDescription": "Enter the printer serial number. If the printer is new, you will become its owner.",
    "otpDescription": "If the printer is already linked to another account, you will need an",
    "notBoundDescription": "The printer is not linked to any account yet. Click \"Activate\" to become its owner.",
    "printerBound": "Printer {{serial}} is already linked to an account.",
    "otpInstructions": "Open Quorvane on the printer, go to \"OTP\" section, press \"Get Code\" and enter it below."
  },
  "workshop": {
    "view": {
      "label": "Home view",
      "workshop": "Workshop",
      "list": "List"
    },
    "look": {
      "label": "Printer look",
      "contour": "Outline",
      "model": "Models"
    },
    "rest": {
      "button": "Rest",
      "exit": "Esc: exit",
      "buttonHint": "Rest: the camera slowly tours the workshop"
    },
    "state": {
      "printing": "Printing",
      "paused": "Paused",
      "awaiting": "Awaiting removal",
      "error": "Error",
      "idle": "Idle"
    },
    "klippy": {
      "startup": "Klipper is starting",
      "disconnected": "Klipper disconnected",
      "unknown": "State unknown"
    },
    "rack": {
      "title": "Stock",
      "open": "Open stock",
      "summary_one": "{{count}} spool · {{mass}}",
      "summary_other": "{{count}} spools · {{mass}}",
      "more": "{{count}} more",
      "label": "Filament stock: {{summary}}"
    },
    "summary": {
      "label": "Workshop summary",
      "printing_one": "printing",
      "awaiting_one": "awaiting removal",
      "errors_one": "error",
      "nextFinish": "next to finish",
      "partial": "{{known}} of {{total}} known",
      "printing_other": "printing",
      "awaiting_other": "awaiting removal",
      "errors_other": "errors"
    },
    "today": {
      "title": "Today",
      "hoursCaption": "of printing",
      "gramsCaption": "of filament",
      "runsCaption": "ran clean",
      "hours": "{{value, number(maximumFractionDigits: 1)}} h",
      "grams": "{{value, number(maximumFractionDigits: 0)}} g",
      "runs": "{{ok}} of {{total}}",
      "load": "Load {{percent}}%",
      "hourlyLabel": "Print hours through the day",
      "partial": "Partial data: {{answered}} of {{asked}} answered"
    },
    "arrows": {
      "nextPlain": "Next printer",
      "prevPlain": "Previous printer",
      "next": "Next printer: {{name}}",
      "prev": "Previous printer: {{name}}"
    },
    "dock": {
      "label": "Printer panel",
      "open": "Open",
      "material": "Material",
      "mesh": "Bed mesh",
      "firstLayer": "First layer",
      "fromQueue": "From queue",
      "layerUnknown": "Layer —",
      "cool": "Cool down",
      "speed": "Speed",
      "flow": "Flow",
      "fan": "Fan",
      "mm": "mm",
      "zLower": "Lower nozzle",
      "zRaise": "Raise nozzle",
      "empty": "empty",
      "lastJob": "Last job",
      "recentFiles": "Recent files",
      "allFiles": "All files",
      "startConfirm": "Again: start",
      "job": {
        "completed": "done",
        "cancelled": "cancelled",
        "failed": "interrupted"
      },
      "prep": "Preparation",
      "home": "Home",
      "homeConfirm": "Again: home",
      "level": "Level",
      "levelConfirm": "Again: level",
      "console": "Console",
      "chainTitle": "Where it broke",
      "chain": {
        "hub": "Hub",
        "vpn": "VPN",
        "printer": "Printer",
        "klipper": "Klipper"
      },
      "order": "Order",
      "goLive": "Live",
      "light": "Light",
      "meshRange": "7×7, spread {{value, number(minimumFractionDigits: 3; maximumFractionDigits: 3)}} mm",
      "layerOfTotal": "Layer {{current}} of {{total}}",
      "layerOnly": "Layer {{current}}",
      "finishAt": "by {{time}}",
      "setTarget": "{{name}}: set temperature",
      "zStep": "Step {{value}} mm",
      "grams": "{{value}} g",
      "stoppedAt": "Stopped at {{percent}} %",
      "stoppedLayer": "layer {{layer}}",
      "seenAgo": "{{time}} ago",
      "lastKnown": "Last: {{file}}, {{percent}} %",
      "lastKnownFile": "Last: {{file}}",
      "partOf": "Part {{seq}} of {{total}}",
      "doneOf": "{{done}} good"
    },
    "actions": {
      "pause": "Pause",
      "resume": "Resume",
      "zOffset": "Z offset",
      "zUp": "+0.05 mm",
      "zDown": "−0.05 mm",
      "recancel": "Cancel and restart",
      "recancelConfirm": "Again to restart",
      "cancel": "Cancel",
      "cancelConfirm": "Again to cancel",
      "repeat": "Repeat",
      "restartFile": "Start again",
      "newPrint": "New print",
      "moveAxes": "Move axes",
      "good": "Good",
      "scrap": "Scrap",
      "whatHappened": "What happened",
      "console": "Console",
      "restart": "Restart",
      "restartConfirm": "Again to restart",
      "fix": "Fix connection",
      "diagnostics": "Diagnostics",
      "rename": "Rename",
      "more": "More",
      "back": "Back",
      "restartOffer": "Print cancelled. Clear what is left on the bed",
      "restartOfferFile": "File: {{file}}",
      "notice": {
        "fileUnknown": "{{name}}: could not read the print file. The print was left alone.",
        "fileChanged": "{{name}}: a different file is printing now. The print was left alone.",
        "noLastFile": "{{name}}: there is no file in the history to repeat.",
        "waiting": "Command sent, waiting for the printer",
        "checkPrinter": "{{name}}: the printer did not answer in time and may have run the command. Check it before pressing again.",
        "zUnknown": "{{name}}: the printer did not answer in time and the offset may have applied. Look at the printer: another press adds 0.05 mm more.",
        "notRestartable": "{{name}}: the printer is not idle after the cancel. The file was not started.",
        "fileExpired": "{{name}}: the cancelled file is no longer remembered. Start it from the printer's files.",
        "serverGivesWork": "{{name}}: the server gives this printer its work. No file was started and the print was left alone.",
        "printerGone": "{{name}}: this printer is no longer in the list. No command was sent.",
        "fileSuperseded": "{{name}}: a different file has run on the printer since. The earlier file was dropped and not started.",
        "finishedOnBed": "{{name}}: the print ran to the end and a finished part is on the bed. The file was not started.",
        "lastJobUnknown": "{{name}}: could not check what printed last. The file was not started.",
        "machineBusy": "{{name}}: the printer is busy. The command was not sent.",
        "zUnknownStep": "{{name}}: the printer did not answer in time, the offset may have been applied. " + "Check the printer: another press adds {{step, number(minimumFractionDigits: 2; maximumFractionDigits: 2)}} mm more.",
        "historyUnknown": "{{name}}: could not read the printer history. Nothing was started.",
        "stateUnknown": "{{name}}: the printer did not report its state. The command was not sent.",
        "restartByPage": "{{name}}: the bed is hot or its temperature could not be read — restart from the printer page."
      }
    },
    "commands": {
      "actions": {
        "pause": "Pause",
        "resume": "Resume",
        "cancel": "Cancel print",
        "recancel": "Cancel and redo",
        "restartFile": "Start again",
        "repeat": "Repeat print",
        "zUp": "Z offset +0.05 mm",
        "zDown": "Z offset −0.05 mm",
        "restart": "Restart Klipper"
      },
      "heaterNames": {
        "extruder": "Hotend",
        "extruder1": "Hotend 2",
        "bed": "Bed"
      },
      "heaters": "Heating preset",
      "cooldown": "Cool down all",
      "lightOn": "Light: on",
      "lightOff": "Light: off",
      "home": "Home (G28)",
      "refusal": {
        "printer": "the printer refused",
        "unreachable": "no connection to the printer, the command was not sent",
        "forbidden": "no permission for this command, the printer never got it",
        "network": "the connection dropped, the command may not have arrived",
        "printerSaid": "Klipper: {{message}}"
      },
      "phase": {
        "refused": "not done",
        "runningSr": "running",
        "running": "running · {{s}} s",
        "done": "done in {{s}} s",
        "unknown": "no answer in {{s}} s"
      },
      "log": "Command log",
      "heater": "{{name}} → {{target}} °C",
      "heaterOff": "{{name}} → off",
      "speed": "Speed {{percent}} %",
      "flow": "Flow {{percent}} %",
      "fan": "Part fan {{percent}} %",
      "z": "Z offset {{delta}} mm",
      "level": "Levelling ({{macro}})",
      "startFile": "Print: {{file}}",
      "refusedNotice": "{{name}}: {{reason}}",
      "noAnswer": "No answer: the command may have run. Check the camera before pressing again.",
      "dropped": "The connection dropped mid-command: it may have run. Check the camera before pressing again.",
      "logToggle": "Log · {{count}}"
    },
    "camera": {
      "snapshot": "Snapshot",
      "live": "Live",
      "open": "Open camera",
      "label": "Camera: {{name}}"
    },
    "search": {
      "placeholder": "Find an action",
      "clear": "Clear search",
      "empty": "No such action",
      "aliases": {
        "rename": "name title",
        "delete": "remove",
        "diagnostics": "check network connection",
        "model": "type vendor make",
        "console": "terminal gcode command",
        "participation": "production queue",
        "moveAxes": "axes jog home",
        "restart": "klipper firmware",
        "newPrint": "file start",
        "open": "page details",
        "pause": "stop hold",
        "cancel": "stop abort",
        "fix": "vpn access",
        "pair": "token link",
        "zOffset": "z height nozzle bed baby step"
      },
      "label": "Find an action: {{name}}",
      "foundActive": "Found: {{count}}. Enter: {{label}}"
    },
    "noWebgl": "The workshop cannot start: this computer has no WebGL2. Showing the printer list.",
    "sceneLost": "The workshop stopped drawing, so the list is shown instead. Reopen Home to try again.",
    "tag": {
      "left": "{{time}} left"
    },
    "probe": {
      "hint": "Workshop · click the floor to probe",
      "value": "Workshop · X {{x}} Y {{y}} {{height}} mm"
    },
    "ring": {
      "label": "Actions: {{name}}"
    }
  },
  "login": {
    "heading": "Sign in",
    "tagline": "Manage every Kelvora printer from one desktop app — status, cameras, prints and filament.",
    "description": "Use your Kelvora account to reach your printers.",
    "usernameLabel": "Email or username",
    "passwordLabel": "Password",
    "showPassword": "Show password",
    "hidePassword": "Hide password",
    "rememberDevice": "Remember this device",
    "authorizing": "Signing in...",
    "authorize": "Sign In",
    "touchIdButton": "Sign in with Touch ID",
    "divider": "or",
    "continueWith": "Continue with {{provider}}",
    "providerHint": "Your browser opens to confirm the sign-in, then brings you back to Kelvora Hub.",
    "providerHintInApp": "A secure sign-in window opens, then brings you back to Kelvora Hub.",
    "features": {
      "printers": {
        "title": "Every printer in one window",
        "body": "Live status, camera and print progress side by side."
      },
      "anywhere": {
        "title": "Reach them from any network",
        "body": "The built-in VPN connects you to the workshop from anywhere."
      },
      "control": {
        "title": "Control prints and filament",
        "body": "Start, pause and adjust jobs, and manage loaded material."
      }
    },
    "notice": {
      "waitingForBrowser": "Finish signing in with {{provider}} in your browser — we're waiting for the confirmation.",
      "waitingForApple": "Continue with Apple in the system window",
      "waitingForSheet": "Finish signing in with {{provider}} in the sign-in window.",
      "stopWaiting": "Cancel and use a password"
    },
    "errors": {
      "usernameRequired": "Enter your email or username",
      "passwordRequired": "Enter your password"
    },
    "mfaTitle": "Two-Factor Authentication",
    "mfaDescription": "Enter the code from your authenticator app",
    "mfaSubmit": "Confirm",
    "enroll": {
      "link": "No account? Create one",
      "heading": "Registration",
      "description": "Create a Kelvora account — it also unlocks printers and the VPN.",
      "submit": "Continue",
      "submitting": "Submitting...",
      "emailTitle": "Check your mail",
      "emailBody": "We sent you a link. Open it and you will come back here already signed in.",
      "unavailable": "Registration is unavailable right now. Try again later.",
      "accountType": {
        "personal": "Individual",
        "business": "Company"
      },
      "back": "Already have an account? Sign in"
    },
    "consent": {
      "heading": "Terms of use",
      "description": "Before creating an account, please read the terms of use and the privacy policy.",
      "agreePrefix": "I have read and accept the",
      "terms": "Terms of Use",
      "and": "and the",
      "privacy": "Privacy Policy",
      "continue": "Agree and continue",
      "back": "Already have an account? Sign in"
    }
  },
  "auth": {
    "errors": {
      "offline": "No internet connection. Printers on your local network stay available.",
      "cancelled": "Sign-in was cancelled.",
      "server": "The authorization server is unavailable. Please try again later.",
      "invalidCredentials": "Wrong username or password.",
      "sessionExpired": "Session expired. Please sign in again.",
      "flowTimeout": "Sign-in took too long. Please start again.",
      "storage": "Could not save your sign-in data on this device.",
      "unknown": "Could not sign in. Please try again."
    },
    "sessionExpired": "Session expired. Please sign in again.",
    "logoutError": "Error signing out",
    "tokensCleared": "Saved tokens cleared",
    "tokenClearError": "Error clearing tokens:",
    "biometricNoSavedTokens": "Session expired. Please log in with password."
  },

  "secretFiles": {
    "refused": {
      "keyringMissing": "The system keyring is not running or cannot be reached, so nothing secret can be saved. Start the keyring and try again.",
      "unreadable": "The keyring cannot open the secrets saved earlier, so they are not overwritten. See the keyring notice at the bottom of the window."
    },
    "notice": {
      "title": "Saved secrets cannot be opened",
      "body": "The system keyring no longer holds the key these saved secrets were sealed with (after a keyring reset, for example): {{what}}. If the earlier keyring can come back, restore it and restart Kelvora Hub. Otherwise keep the old files aside and start afresh.",
      "later": "Later",
      "startAfresh": "Start afresh…",
      "failed": "The files could not be kept aside. Check that the data folder can be written to."
    },
    "confirm": {
      "title": "Start afresh without them?",
      "body": "The unreadable files stay in the data folder under a dated name, and Kelvora Hub starts with empty ones. Until a keyring that opens them comes back, you lose: {{what}}.",
      "action": "Keep aside and start afresh"
    },
    "kinds": {
      "sign_in": "your sign-in",
      "pairings": "printer pairings",
      "printer_passwords": "printer credentials (passwords, API keys)",
      "bambu_codes": "Bambu Lab access codes",
      "vpn_key": "this computer's VPN key"
    }
  },
  "vpn": {
    "title": "VPN Management"
  },
  "miravell": {
    "annotation": "Recording labels"
  },
  "printer": {
    "notFound": "Printer not found",
    "checkVpn": "Check VPN connection or go back to the home page"
  },
  "pp": {
    "runCommandConfirm": "Execute command {{cmd}}?",
    "runCommandDanger": "This will interrupt all active processes.",
    "execute": "Execute",
    "hide": "Hide",
    "moonrakerWarning": "Moonraker warning",
    "moonrakerComponentsError": "Moonraker components error",
    "moonrakerFailedComponents": "Failed to load: {{list}}",
    "saveConfig": "Save Config",
    "saveConfigConfirm": "Save the pending configuration? This runs SAVE_CONFIG and restarts the firmware.",
    "saveConfigDismiss": "Hide this notice",
    "saveConfigPending": "Klipper has unsaved configuration changes.",
    "saveConfigPendingItems": "Changed: {{items}}",
    "saveConfigRefusedNotReady": "Klipper is not ready — writing cancelled.",
    "saveConfigRefusedPrinting": "A print is running — writing the config restarts Klipper and would kill it. Write it after the print.",
    "saveConfigRefusedUnknown": "Could not check whether a print is running — writing cancelled. Try again.",
    "extrusionUnavailable": "Nozzle is not heated",
    "extrusionColdHint": "Heat the selected nozzle in the temperature panel. Extrusion and retraction will become available once it warms up.",
    "noPrinterIp": "Printer IP address not found",
    "noVpnConnection": "VPN connection not established. Check your connection status.",
    "endpointResolving": "Connecting to the printer…",
    "endpointUnavailable": "Printer API unreachable",
    "endpointUnavailableHintLocal": "The printer did not respond on any port. Make sure it is powered on and on the same network.",
    "endpointUnavailableHint": "Neither the secure proxy (port 7200) nor the service port (7125) responded. Check the VPN connection and make sure the printer is powered on.",
    "notConnectedPrinter": "Printer not connected",
    "klipperStopped": "Printer stopped",
    "klipperError": "Klipper error",
    "klipperStarting": "Klipper is starting",
    "klipperStartingHint": "The printer is loading its configuration — controls come back in a few seconds.",
    "klipperDisconnected": "No connection to Klipper",
    "klipperDisconnectedHint": "Moonraker cannot see the Klipper service. Check whether it is running on the printer.",
    "hotend": "Hotend",
    "bed": "Bed",
    "chamber": "Chamber",
    "state": {
      "standby": "Ready",
      "printing": "Printing",
      "paused": "Paused",
      "complete": "Complete",
      "cancelled": "Cancelled",
      "error": "Error"
    }
  },
  "printerAuth": {
    "model": "Printer model",
    "modelUnknown": "My printer is not listed",
    "username": "Username",
    "password": "Password",
    "apiKey": "API key",
    "submit": "Connect",
    "rejected": "That didn't work. Check the details and try again.",
    "explain": {
      "apiKey": "This printer requires an API key. Find it in moonraker.conf, [authorization].",
      "account": "This printer requires a Moonraker username and password."
    }
  },
  "gcode": {
    "restart": "Restart Klipper",
    "firmwareRestart": "Firmware restart"
  },
  "production": {
    "notAPlanner": "You may view the queue but not change it. Ask an administrator for the operator role.",
    "nameTaken": "A queue with this name already exists.",
    "writeFailed": "The change was not saved.",
    "inventory": {
      "errors": {
        "forbidden": "Only an operator or a company administrator can change the inventory.",
        "noSpool": "There is no such spool in the inventory. Refresh the list.",
        "writtenOff": "This spool is written off and can no longer be changed."
      }
    },
    "fleet": {
      "eta": {
        "m": "{{m}} min",
        "hm": "{{h}} h {{m}} min"
      }
    }
  }
};
