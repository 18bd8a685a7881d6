// The module of each dashboard widget id, handed to the printer page; a tile
// loads its widget when it first renders.
import type { WidgetLoader } from '../services/printers/page/slots';

export const PRINTER_WIDGETS: Readonly<Record<string, WidgetLoader>> = {
  'temperature-control': () => import('../printer/widgets/TemperatureControlWidget'),
  'temperature-chart': () => import('../printer/widgets/TemperatureChartWidget'),
  'print-status': () => import('../printer/widgets/PrintStatusPanel'),
  motion: () => import('../printer/widgets/MotionPanel'),
  'exclude-objects': () => import('../printer/widgets/ExcludeObjectsPanel'),
  limits: () => import('../printer/widgets/LimitsPanel'),
  endstops: () => import('../printer/widgets/EndstopsPanel'),
  extrusion: () => import('../printer/widgets/ExtrusionPanel'),
  retraction: () => import('../printer/widgets/RetractionPanel'),
  outputs: () => import('../printer/widgets/OutputsPanel'),
  'power-devices': () => import('../printer/widgets/PowerDevicesPanel'),
  sensors: () => import('../printer/widgets/SensorsPanel'),
  macros: () => import('../printer/widgets/MacrosPanel'),
  console: () => import('../printer/tabs/ConsoleTab'),
  bedmesh: () => import('../printer/tabs/BedMeshTab'),
  config: () => import('../printer/tabs/ConfigEditorTab'),
  'job-queue': () => import('../printer/tabs/JobQueuePanel'),
  system: () => import('../printer/tabs/SystemMonitorPanel'),
  'printer-info': () => import('../printer/widgets/PrinterInfoPanel'),
  spoolman: () => import('../printer/tabs/SpoolmanPanel'),
  history: () => import('../printer/tabs/HistoryTab'),
  access: () => import('../vpn/AccessWidget'),
  timelapse: () => import('../recordings/TimelapseWidget'),
  webcam: () => import('../printer/cameras/WebcamWidget'),
  reelmark: () => import('../printer/filament/tab/ReelmarkTab'),
};
