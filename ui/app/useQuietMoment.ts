// A quiet moment for notes that were not asked for: the layout has stood for
// 1.5 s without a loading screen and no other dialog is open.
import { useEffect, useState } from 'react';

export const SETTLE_MS = 1500;

function otherDialogOpen(): boolean {
  return [...document.querySelectorAll('[role=dialog], [role=alertdialog]')].some(
    (element) => !element.matches('.hub-whats-new') && !element.querySelector('.hub-whats-new') && !element.closest('[hidden]'),
  );
}

/** `immediate` counts the layout as settled at once (notes opened by hand). */
export function useQuietMoment(enabled: boolean, immediate: boolean): boolean {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    setReady(false);
    if (!enabled) return;
    let settled = immediate;
    let timer: number | undefined;
    const evaluate = () => {
      if (!document.getElementById('main-content') || document.querySelector('[data-hub-loading]')) {
        window.clearTimeout(timer);
        timer = undefined;
        settled = immediate;
        setReady(false);
        return;
      }
      if (!settled && timer === undefined) {
        timer = window.setTimeout(() => {
          timer = undefined;
          settled = true;
          evaluate();
        }, SETTLE_MS);
      }
      setReady(settled && !otherDialogOpen());
    };
    evaluate();
    const observer = new MutationObserver(evaluate);
    observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['role', 'hidden'] });
    return () => {
      observer.disconnect();
      window.clearTimeout(timer);
    };
  }, [enabled, immediate]);
  return enabled && ready;
}
