// The miniature worker: one reply per request, buffers transferred.
import { answerRequest, type MiniatureRequest } from './request';

self.onmessage = (event: MessageEvent<MiniatureRequest>) => {
  const { reply, transfer } = answerRequest(event.data);
  self.postMessage(reply, { transfer });
};
