// The component of each widget id, loaded when its tile first renders.
import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import { WidgetStandIn } from './WidgetStandIn';

type Loader = () => Promise<{ default: ComponentType }>;

const loaders: Record<string, Loader> = {
  'temperature-control': () => import('../widgets/TemperatureControlWidget'),
  'temperature-chart': () => import('../widgets/TemperatureChartWidget'),
  'print-status': () => import('../widgets/PrintStatusPanel'),
  motion: () => import('../widgets/MotionPanel'),
  'exclude-objects': () => import('../widgets/ExcludeObjectsPanel'),
  limits: () => import('../widgets/LimitsPanel'),
  endstops: () => import('../widgets/EndstopsPanel'),
  extrusion: () => import('../widgets/ExtrusionPanel'),
  retraction: () => import('../widgets/RetractionPanel'),
  outputs: () => import('../widgets/OutputsPanel'),
  'power-devices': () => import('../widgets/PowerDevicesPanel'),
  sensors: () => import('../widgets/SensorsPanel'),
  macros: () => import('../widgets/MacrosPanel'),
  console: () => import('../tabs/ConsoleTab'),
  bedmesh: () => import('../tabs/BedMeshTab'),
  config: () => import('../tabs/ConfigEditorTab'),
  'job-queue': () => import('../tabs/JobQueuePanel'),
  system: () => import('../tabs/SystemMonitorPanel'),
  'printer-info': () => import('../widgets/PrinterInfoPanel'),
  spoolman: () => import('../tabs/SpoolmanPanel'),
  history: () => import('../tabs/HistoryTab'),
  access: () => import('../../vpn/AccessWidget'),
  timelapse: () => import('../../recordings/TimelapseWidget'),
  webcam: () => import('../cameras/WebcamWidget'),
  reelmark: () => import('../filament/tab/ReelmarkTab'),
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
