// Stand-in of the miniature worker: it speaks the worker's messages and
// builds no miniature yet, so every request ends in the thumbnail or nothing.
interface MiniatureRequest {
  id: number;
}

self.onmessage = (event: MessageEvent<MiniatureRequest>) => {
  self.postMessage({ id: event.data.id, data: null, error: null });
};
