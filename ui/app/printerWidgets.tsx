// The component of each widget id, loaded when its tile first renders.
import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import { WidgetStandIn } from '../printer/dashboard/WidgetStandIn';

type Loader = () => Promise<{ default: ComponentType }>;

const loaders: Record<string, Loader> = {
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

const cache = new Map<string, LazyExoticComponent<ComponentType> | ComponentType>();

export function widgetComponent(id: string): ComponentType {
  let component = cache.get(id);
  if (!component) {
    const loader = loaders[id];
    component = loader ? lazy(loader) : () => <WidgetStandIn id={id} />;
    cache.set(id, component);
  }
  return component;
}
