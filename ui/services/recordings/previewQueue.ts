// Preview fetches of one printer client, at most three at a time; urgent ones
// (the images the user looks at) jump to the front of the waiting line.
import { TaskQueue } from '../../kit/taskQueue';

export const PREVIEW_PARALLEL = 3;

const queues = new WeakMap<object, TaskQueue>();

/** The queue of one printer client. */
export function previewQueueOf(client: object): TaskQueue {
  let queue = queues.get(client);
  if (!queue) {
    queue = new TaskQueue(PREVIEW_PARALLEL);
    queues.set(client, queue);
  }
  return queue;
}
