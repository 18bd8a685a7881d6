import { describe, expect, it } from 'vitest';
import { canStart, queueAge, queueableFiles, queueStatusOf, removeJobsPath } from './jobQueue';

describe('job queue', () => {
  it('reads the status', () => {
    expect(queueStatusOf({ queued_jobs: [{ job_id: 'a1', filename: 'x.gcode', time_added: 5, time_in_queue: 90 }, 3], queue_state: 'loading' })).toEqual({
      jobs: [{ jobId: 'a1', filename: 'x.gcode', timeAdded: 5, timeInQueue: 90 }],
      state: 'loading',
    });
    expect(canStart('loading')).toBe(false);
    expect(canStart('paused')).toBe(true);
  });

  it.each([
    [30.4, '30s'],
    [90, '2m'],
    [5400, '2h'],
  ])('%d s in queue shows %s', (seconds, text) => expect(queueAge(seconds)).toBe(text));

  it('removes several jobs in one request and offers only .gcode files', () => {
    expect(removeJobsPath(['a', 'b', 'c'])).toBe('/server/job_queue/job?job_ids=a%2Cb%2Cc');
    expect(queueableFiles(['a.gcode', 'B.GCODE', 'cube.gcode', 'x.txt'], 'CUB')).toEqual(['cube.gcode']);
  });
});
