// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { i18n, initI18n } from '../services/i18n';
import { dockTexts } from './dock/texts';
import type { CommandResult } from '../services/printers/printerCommands';
import { CancelledFiles } from './actionStores';
import { commandFlow, ending, runFlow, startFileFlow, type FlowIo, type FlowResult } from './flows';

initI18n([dockTexts]);
await i18n.changeLanguage('en');
const t = i18n.t.bind(i18n) as (key: string, values?: Record<string, unknown>) => string;

const result = (outcome: CommandResult['outcome'] = 'sent', refusal: CommandResult['refusal'] = null, message: string | null = null): CommandResult => ({
  outcome,
  refusal,
  message,
  ms: 3,
});

/** A printer that answers from a script and records what it was asked to do. */
function scripted(state: {
  job?: { state: string; filename: string | null };
  last?: { filename: string; status: string };
  lastFile?: string | null;
  bed?: number;
  answer?: CommandResult;
}) {
  const done: string[] = [];
  const io: FlowIo = {
    readPrintJob: async () => state.job,
    readLastHistoryJob: async () => state.last,
    readLastHistoryFile: async () => state.lastFile,
    readIdleBedTemperature: async () => state.bed,
    sendJobAction: async (action) => (done.push(`job ${action}`), state.answer ?? result()),
    startPrinterFile: async (file) => (done.push(`start ${file}`), state.answer ?? result()),
    restartFirmware: async () => (done.push('firmware restart'), state.answer ?? result()),
    sendPrinterGcode: async (script) => (done.push(script), state.answer ?? result()),
  };
  return { io, done };
}

describe('cancel and restart, then start again', () => {
  it('cancels the print it read and remembers its file; a different live file sends nothing', async () => {
    const files = new CancelledFiles();
    const printer = scripted({ job: { state: 'printing', filename: 'bracket.gcode' } });
    const changed = await runFlow('recancel', printer.io, { printerId: 'p', liveFile: 'lid.gcode', files });
    expect(changed.notice).toBe('fileChanged');
    expect(printer.done).toEqual([]);
    const cancelled = await runFlow('recancel', printer.io, { printerId: 'p', liveFile: 'bracket.gcode', files });
    expect(cancelled).toEqual({ notice: null, traced: result() });
    expect(printer.done).toEqual(['job cancel']);
    expect(files.fileOf('p')).toBe('bracket.gcode');
  });

  it('refuses an unknown job and forgets nothing on a refused cancel', async () => {
    const files = new CancelledFiles();
    expect((await runFlow('recancel', scripted({ job: { state: 'standby', filename: 'a.gcode' } }).io, { printerId: 'p', liveFile: null, files })).notice).toBe('fileUnknown');
    const refused = scripted({ job: { state: 'paused', filename: 'a.gcode' }, answer: result('refused', 'forbidden') });
    await runFlow('recancel', refused.io, { printerId: 'p', liveFile: null, files });
    expect(files.fileOf('p')).toBeNull();
  });

  it.each<[string, number, Parameters<typeof scripted>[0], string | null, string[], boolean]>([
    [
      'within 30 minutes the file starts',
      29,
      { job: { state: 'cancelled', filename: 'a.gcode' }, last: { filename: 'a.gcode', status: 'cancelled' } },
      null,
      ['start a.gcode'],
      false,
    ],
    ['after 31 minutes it is forgotten', 31, { job: { state: 'cancelled', filename: 'a.gcode' }, last: { filename: 'a.gcode', status: 'cancelled' } }, 'fileExpired', [], true],
    ['another file ran since', 5, { job: { state: 'standby', filename: null }, last: { filename: 'b.gcode', status: 'cancelled' } }, 'fileSuperseded', [], false],
    ['another file is the job now', 5, { job: { state: 'cancelled', filename: 'b.gcode' }, last: { filename: 'b.gcode', status: 'cancelled' } }, 'fileSuperseded', [], false],
    ['a print finished on the bed', 5, { job: { state: 'complete', filename: 'a.gcode' } }, 'finishedOnBed', [], false],
    ['the last job completed', 5, { job: { state: 'standby', filename: null }, last: { filename: 'a.gcode', status: 'completed' } }, 'finishedOnBed', [], false],
    ['the printer works', 5, { job: { state: 'printing', filename: 'a.gcode' } }, 'notRestartable', [], true],
    ['no answer about the state', 5, {}, 'stateUnknown', [], true],
    ['no history', 5, { job: { state: 'standby', filename: null } }, 'lastJobUnknown', [], true],
    [
      'no answer to the start',
      5,
      { job: { state: 'standby', filename: null }, last: { filename: 'a.gcode', status: 'cancelled' }, answer: result('unknown') },
      'checkPrinter',
      ['start a.gcode'],
      false,
    ],
  ])('start again: %s', async (_, minutes, state, notice, done, kept) => {
    let now = 0;
    const files = new CancelledFiles(() => now);
    files.remember('p', 'a.gcode');
    now = minutes * 60_000;
    const printer = scripted(state);
    expect((await runFlow('restartFile', printer.io, { printerId: 'p', liveFile: null, files })).notice).toBe(notice);
    expect(printer.done).toEqual(done);
    now = 0;
    expect(files.fileOf('p') !== null).toBe(kept);
  });
});

describe('other flows', () => {
  const files = new CancelledFiles();
  const ctx = { printerId: 'p', liveFile: null, files };
  it.each<[string, string, Parameters<typeof scripted>[0], Partial<FlowResult>, string[]]>([
    ['repeat without a file', 'repeat', { lastFile: null }, { notice: 'noLastFile' }, []],
    ['repeat with an unreadable history', 'repeat', { lastFile: undefined }, { notice: 'historyUnknown' }, []],
    ['repeat', 'repeat', { lastFile: 'hook.gcode' }, { notice: null }, ['start hook.gcode']],
    ['restart with the bed at 55 °C opens the page', 'restart', { bed: 55 }, { notice: 'restartByPage', openPage: true }, []],
    ['restart with the bed unread opens the page', 'restart', {}, { notice: 'restartByPage', openPage: true }, []],
    ['restart with a cool bed', 'restart', { bed: 31 }, { notice: null }, ['firmware restart']],
    ['pause without an answer waits', 'pause', { answer: result('unknown') }, { notice: 'waiting' }, ['job pause']],
    ['Z up', 'zUp', {}, { notice: null }, ['SET_GCODE_OFFSET Z_ADJUST=0.05 MOVE=1']],
    ['Z down without an answer', 'zDown', { answer: result('unknown') }, { notice: 'zUnknown' }, ['SET_GCODE_OFFSET Z_ADJUST=-0.05 MOVE=1']],
  ])('%s', async (_, id, state, expected, done) => {
    const printer = scripted(state);
    expect(await runFlow(id, printer.io, ctx)).toMatchObject(expected);
    expect(printer.done).toEqual(done);
  });

  it.each<[string, boolean, Parameters<typeof scripted>[0], string | null, string[]]>([
    ['while busy', true, { job: { state: 'paused', filename: 'a.gcode' } }, 'machineBusy', []],
    ['when the server gives the work', false, { job: { state: 'standby', filename: null } }, 'serverGivesWork', []],
    ['without a state', true, {}, 'stateUnknown', []],
    ['when idle', true, { job: { state: 'standby', filename: null } }, null, ['start part.gcode']],
  ])('start file %s', async (_, manual, state, notice, done) => {
    const printer = scripted(state);
    expect((await startFileFlow('part.gcode', printer.io, manual)).notice).toBe(notice);
    expect(printer.done).toEqual(done);
  });

  it('checks the job before a must-be-idle command and names the Z step of an unanswered one', async () => {
    const busy = scripted({ job: { state: 'printing', filename: 'a' } });
    expect((await commandFlow({ kind: 'home' }, busy.io)).notice).toBe('machineBusy');
    expect(busy.done).toEqual([]);
    const lost = scripted({ answer: result('unknown') });
    expect(await commandFlow({ kind: 'z', deltaMm: -0.01 }, lost.io)).toMatchObject({ notice: 'zUnknownStep', values: { step: 0.01 } });
    expect(lost.done).toEqual(['SET_GCODE_OFFSET Z_ADJUST=-0.01 MOVE=1']);
  });
});

describe('journal endings', () => {
  it.each<[string, FlowResult, string, string | null, string | null]>([
    ['sent', { notice: null, traced: result() }, 'done', null, null],
    ['sent, still waiting', { notice: 'waiting', traced: result('unknown') }, 'unknown', 'No answer: the command may have run. Check the camera before pressing again.', null],
    [
      'dropped connection',
      { notice: 'checkPrinter', traced: result('unknown', 'network') },
      'unknown',
      'The connection dropped mid-command: it may have run. Check the camera before pressing again.',
      'Vera: the printer did not answer in time and may have run the command. Check it before pressing again.',
    ],
    [
      'refused by Klipper',
      { notice: null, traced: result('refused', 'printer', 'Must home axis first') },
      'refused',
      'Klipper: Must home axis first',
      'Vera: Klipper: Must home axis first',
    ],
    ['refused without words', { notice: null, traced: result('refused', 'printer') }, 'refused', 'the printer refused', 'Vera: the printer refused'],
    [
      'unreachable',
      { notice: null, traced: result('refused', 'unreachable') },
      'refused',
      'no connection to the printer, the command was not sent',
      'Vera: no connection to the printer, the command was not sent',
    ],
    [
      'stopped by a check',
      { notice: 'fileChanged', traced: null },
      'refused',
      'Vera: a different file is printing now. The print was left alone.',
      'Vera: a different file is printing now. The print was left alone.',
    ],
    ['nothing to report', { notice: null, traced: null }, 'done', null, null],
  ])('%s', (_, flow, phase, note, shown) => {
    const end = ending(flow, 'Vera', t);
    expect({ phase: end.phase, note: end.note, shown: end.shown?.text ?? null }).toEqual({ phase, note, shown });
  });

  it('marks the error notices', () => {
    expect(ending({ notice: 'noLastFile', traced: null }, 'Vera', t).shown?.tone).toBe('error');
    expect(ending({ notice: 'fileSuperseded', traced: null }, 'Vera', t).shown?.tone).toBe('warning');
    expect(ending({ notice: null, traced: result('refused', 'forbidden') }, 'Vera', t).shown?.tone).toBe('error');
  });
});
