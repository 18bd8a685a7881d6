// Named navigation targets that data elsewhere may refer to.
import { productionUrl } from '../services/production/routes';

export type ActionName = 'inventory.open' | 'notifications.open';

export interface ActionRoute {
  run: () => void;
  available: boolean;
}

export function whatsNewActions(navigate: (to: string) => void, path: string): Record<ActionName, ActionRoute> {
  return {
    'inventory.open': {
      run: () => navigate(productionUrl({ tab: 'inventory' })),
      available: path !== '/login' && path !== '/production',
    },
    'notifications.open': {
      run: () => navigate('/settings?tab=general'),
      available: path !== '/login',
    },
  };
}

/** The action a release-note item may run here: its route exists and is available on this path. */
export function runnableAction(actions: Record<ActionName, ActionRoute>, key: string | undefined): (() => void) | null {
  if (!key || !Object.hasOwn(actions, key)) return null;
  const route = actions[key as ActionName];
  return route.available ? route.run : null;
}
