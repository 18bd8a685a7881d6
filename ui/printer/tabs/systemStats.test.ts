import { describe, expect, it } from 'vitest';
import { dayForm, kibText, loadColour, procStatsOf, uptimeParts, withCpuSample } from './systemStats';

const units = { gb: 'GB', mb: 'MB', kb: 'KB' };

describe('system statistics', () => {
  it('orders cores numerically', () => {
    const stats = procStatsOf({ system_cpu_usage: { cpu: 12.34, cpu10: 5, cpu2: 7, cpu1: 3 }, system_memory: { total: 4000000, used: 1572864 } });
    expect(stats.cores.map(([key]) => key)).toEqual(['cpu1', 'cpu2', 'cpu10']);
    expect(stats.cpu).toBe(12.34);
    expect(stats.cpuTemp).toBeNull();
  });

  it.each([
    [1572864, 'en', '1.5 GB'],
    [1572864, 'ru', '1,5 GB'],
    [2048, 'en', '2 MB'],
    [512, 'en', '512 KB'],
    [0, 'en', '0 B'],
  ])('%d KiB in %s is %s', (kib, language, text) => expect(kibText(kib, units, language)).toBe(text));

  it.each([
    [1, 'one'],
    [21, 'one'],
    [11, 'many'],
    [12, 'many'],
    [3, 'few'],
    [24, 'few'],
    [5, 'many'],
  ])('%d days takes the %s form', (days, form) => expect(dayForm(days)).toBe(form));

  it('splits uptime, colours load and keeps 30 samples', () => {
    expect(uptimeParts(7200)).toEqual({ days: 0, hours: 2, minutes: 0 });
    expect(uptimeParts(30)).toEqual({ days: 0, hours: 0, minutes: 0 });
    expect([null, 59, 60, 80].map(loadColour)).toEqual(['#71717a', '#4ade80', '#facc15', '#ef4444']);
    expect(
      withCpuSample(
        Array.from({ length: 30 }, (_, i) => i),
        99,
      ),
    ).toHaveLength(30);
  });
});
