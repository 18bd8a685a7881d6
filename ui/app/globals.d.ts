declare global {
  interface Window {
    __diag?: string[];
    __log?: (message: string) => void;
  }
}
export {};
