// Named navigation targets that data elsewhere may refer to.
import { productionUrl } from './productionRoutes';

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
