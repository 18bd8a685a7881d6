// Parses a G-code text into layer points away from the page's thread.
import { parseGcodeLayers } from './layers';

self.onmessage = (event: MessageEvent<string>) => {
  self.postMessage(parseGcodeLayers(event.data));
};
