// The component of each printer page tab built here, loaded on first use.
import { lazy, type ComponentType, type LazyExoticComponent } from 'react';

const tabs: Record<string, LazyExoticComponent<ComponentType>> = {
  console: lazy(() => import('./ConsoleTab')),
  bedmesh: lazy(() => import('./BedMeshTab')),
  config: lazy(() => import('./ConfigEditorTab')),
  system: lazy(() => import('./SystemTab')),
  jobs: lazy(() => import('./JobQueuePanel')),
  spoolman: lazy(() => import('./SpoolmanPanel')),
  history: lazy(() => import('./HistoryTab')),
  settings: lazy(() => import('./SettingsTab')),
};

export const tabComponent = (key: string | undefined): LazyExoticComponent<ComponentType> | null => (key ? (tabs[key] ?? null) : null);
