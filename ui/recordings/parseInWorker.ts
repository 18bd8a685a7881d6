// Layer parsing in a module worker (files of tens of megabytes), on the page's
// thread when no worker can be started or the worker fails. The worker gets a
// copy of the bytes, so that they are still here for that fallback.
import { parseGcodeLayers, type LayerData } from './layers';

const parseHere = (bytes: ArrayBuffer) => parseGcodeLayers(new TextDecoder().decode(bytes));

export function parseLayersInWorker(bytes: ArrayBuffer): Promise<LayerData> {
  let worker: Worker;
  try {
    worker = new Worker(new URL('./layers.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    return Promise.resolve(parseHere(bytes));
  }
  return new Promise((resolve) => {
    worker.onmessage = (event: MessageEvent<LayerData>) => {
      worker.terminate();
      resolve(event.data);
    };
    worker.onerror = () => {
      worker.terminate();
      resolve(parseHere(bytes));
    };
    worker.postMessage(bytes);
  });
}
