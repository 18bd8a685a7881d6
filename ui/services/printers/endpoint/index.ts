export * from './resolve';
export * from './target';
export * from './vpnRoutes';
export * from './useMergedPrinters';
