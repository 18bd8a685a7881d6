// Endpoint resolution lives in ../endpoint; this path stays for its callers here.
export * from '../endpoint';
