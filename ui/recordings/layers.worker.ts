// Reads a print file's bytes into the layer view's columns away from the
// page's thread, and hands the columns back without copying them.
import { layerBuffers, parseGcodeLayers } from './layers';

self.onmessage = (event: MessageEvent<ArrayBuffer>) => {
  const data = parseGcodeLayers(new TextDecoder().decode(event.data));
  self.postMessage(data, { transfer: layerBuffers(data) });
};
