// The production order title of a printer history job, read back from the
// hub's print record and the task it printed.
import { companyIdOf } from '../../services/session/token';
import { isLibraryGcodeName, queueJobTitle } from '../../services/production/jobTitle';
import { getPartPage, readPrintRecords } from '../../services/production/productionApi';
import { logger } from '../../framework/logger';

type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface OrderTitleKey {
  token: string | null;
  deviceId: number | null;
  jobId: string;
  filename: string;
}

export interface OrderTitleReads {
  records: typeof readPrintRecords;
  partPage: typeof getPartPage;
}

const hubReads: OrderTitleReads = { records: readPrintRecords, partPage: getPartPage };

/** Whether a title is to be looked up at all: a company token, a hub device, a job id and a library file. */
export function wantsOrderTitle({ token, deviceId, jobId, filename }: OrderTitleKey): boolean {
  return !!token && deviceId !== null && jobId !== '' && isLibraryGcodeName(filename) && companyIdOf(token) !== null;
}

/** The job's queue title, or null; a lookup that fails says so at debug level only. */
export async function orderTitleOf(key: OrderTitleKey, t: Translate, reads: OrderTitleReads = hubReads): Promise<string | null> {
  if (!wantsOrderTitle(key)) return null;
  const token = key.token!;
  const deviceId = key.deviceId!;
  try {
    const records = await reads.records(token, deviceId, key.jobId);
    const record = records.length === 1 ? records[0]! : null;
    if (!record || record.deviceId !== deviceId || record.taskId === null) throw new Error('no single record of this device with a task');
    const page = await reads.partPage(token, record.taskId);
    if (page.task.task_id !== record.taskId || key.filename.toLowerCase() !== `mes/${page.order.gcode_hash}.gcode`) throw new Error('the task printed another file');
    return queueJobTitle({ name: page.order.name, seq: page.task.seq, quantity: page.order.quantity }, t);
  } catch (error) {
    logger.debug('[history] Order title unavailable', error);
    return null;
  }
}
