// Layer parsing in a module worker (files of tens of megabytes), on the page's
// thread when no worker can be started.
import { parseGcodeLayers, type LayerData } from './layers';

export function parseLayersInWorker(text: string): Promise<LayerData> {
  let worker: Worker;
  try {
    worker = new Worker(new URL('./layers.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    return Promise.resolve(parseGcodeLayers(text));
  }
  return new Promise((resolve) => {
    worker.onmessage = (event: MessageEvent<LayerData>) => {
      worker.terminate();
      resolve(event.data);
    };
    worker.onerror = () => {
      worker.terminate();
      resolve(parseGcodeLayers(text));
    };
    worker.postMessage(text);
  });
}
