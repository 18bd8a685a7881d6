// Links into the production page: its tabs and the query keys other screens use.

export const PRODUCTION_TABS = ['fleet', 'orders', 'files', 'inventory'] as const;
export type ProductionTab = (typeof PRODUCTION_TABS)[number];

export interface ProductionLink {
  tab: ProductionTab;
  orderId?: string;
  spoolCode?: string;
}

export function productionQuery(link: ProductionLink | null | undefined): string {
  if (!link) return '';
  const params = new URLSearchParams({ tab: link.tab });
  if (link.orderId !== undefined) params.set('order', link.orderId);
  if (link.spoolCode !== undefined) params.set('spool', link.spoolCode);
  return `?${params.toString()}`;
}

export const productionUrl = (link?: ProductionLink | null) => `/production${productionQuery(link)}`;

export const partUrl = (taskId: string, link?: ProductionLink | null) => `/production/parts/${encodeURIComponent(taskId)}${productionQuery(link)}`;

export function parseProductionQuery(search: string): ProductionLink | null {
  const params = new URLSearchParams(search);
  const tab = params.get('tab');
  if (!PRODUCTION_TABS.includes(tab as ProductionTab)) return null;
  const spool = params.get('spool');
  const order = params.get('order');
  if (tab === 'inventory' && spool) return { tab, spoolCode: spool };
  if (tab === 'orders' && order) return { tab, orderId: order };
  return { tab: tab as ProductionTab };
}

export const isProductionPath = (path: string) => path === '/production' || path.startsWith('/production/');
