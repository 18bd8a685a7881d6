import { describe, expect, it, vi } from 'vitest';
import type { PartPageData, PrintRecord } from '../../services/production/productionApi';
import { orderTitleOf, type OrderTitleKey } from './historyOrderTitle';

const b64 = (value: object) => btoa(JSON.stringify(value)).replace(/=+$/, '');
const companyToken = `${b64({ alg: 'none' })}.${b64({ sub: 'u', groups: ['company:7'] })}.sig`;
const personalToken = `${b64({ alg: 'none' })}.${b64({ sub: 'u' })}.sig`;
const HASH = 'ab'.repeat(32);
const t = (key: string, values?: Record<string, unknown>) => `${key} ${JSON.stringify(values)}`;
const key: OrderTitleKey = { token: companyToken, deviceId: 5, jobId: '00001A', filename: `MES/${HASH.toUpperCase()}.gcode` };

const record: PrintRecord = { id: 'r1', deviceId: 5, taskId: 'task-1' };
const page = (task: Partial<PartPageData['task']> = {}, order: Partial<PartPageData['order']> = {}) =>
  ({ task: { task_id: 'task-1', seq: 2, ...task }, order: { name: 'Bracket', quantity: 4, gcode_hash: HASH, ...order } }) as unknown as PartPageData;

function reads(records: PrintRecord[] | Error, part: PartPageData | Error = page()) {
  return {
    records: vi.fn(async () => {
      if (records instanceof Error) throw records;
      return records;
    }),
    partPage: vi.fn(async () => {
      if (part instanceof Error) throw part;
      return part;
    }),
  };
}

describe('orderTitleOf', () => {
  it('titles a library job of this device from its one record and task', async () => {
    const scripted = reads([record]);
    expect(await orderTitleOf(key, t, scripted)).toBe('production.fleet.tile.queueJob {"order":"Bracket","seq":2,"qty":4}');
    expect(scripted.records).toHaveBeenCalledWith(companyToken, 5, '00001A');
    expect(scripted.partPage).toHaveBeenCalledWith(companyToken, 'task-1');
  });

  it.each([
    ['no company in the token', { token: personalToken }],
    ['no token', { token: null }],
    ['no hub device', { deviceId: null }],
    ['no job id', { jobId: '' }],
    ['not a library file', { filename: 'cube.gcode' }],
  ])('asks the hub nothing with %s', async (_, change) => {
    const scripted = reads([record]);
    expect(await orderTitleOf({ ...key, ...change }, t, scripted)).toBeNull();
    expect(scripted.records).not.toHaveBeenCalled();
  });

  it.each([
    ['two records', reads([record, { ...record, id: 'r2' }])],
    ['no record', reads([])],
    ['a record of another device', reads([{ ...record, deviceId: 6 }])],
    ['a record without a task', reads([{ ...record, taskId: null }])],
    ['a failed record read', reads(new Error('HTTP 500'))],
    ['another task answered', reads([record], page({ task_id: 'task-2' }))],
    ['the task printed another file', reads([record], page({}, { gcode_hash: 'cd'.repeat(32) }))],
    ['a blank order name', reads([record], page({}, { name: '  ' }))],
    ['a part number below 1', reads([record], page({ seq: 0 }))],
    ['fewer parts than the part number', reads([record], page({ seq: 5 }))],
    ['a failed task read', reads([record], new Error('HTTP 404'))],
  ])('gives no title for %s', async (_, scripted) => {
    expect(await orderTitleOf(key, t, scripted)).toBeNull();
  });
});
