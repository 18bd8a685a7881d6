import { describe, expect, it } from 'vitest';
import { PollLedger } from './pollLedger';
import { parsePrinterStatus } from './printerStatus';

const polled = (state: string) => parsePrinterStatus({ print_stats: { state }, extruder: { temperature: 20, target: 0 } });
const pushedState = (state: string) => ({ print_stats: { state } });

describe('PollLedger', () => {
  it('merges the updates pushed after a poll was asked over its late answer', () => {
    const ledger = new PollLedger();
    const poll = ledger.ask();
    ledger.push(pushedState('printing'));
    ledger.push({ extruder: { target: 215 } });
    const status = ledger.answer(poll, polled('standby'))!;
    expect(status.printStats.state).toBe('printing');
    expect(status.temperatures.extruder?.target).toBe(215);
    expect(status.temperatures.extruder?.temperature).toBe(20);
  });

  it('keeps an answer over updates pushed before the poll was asked', () => {
    const ledger = new PollLedger();
    const first = ledger.ask();
    ledger.push(pushedState('printing'));
    const second = ledger.ask();
    ledger.close(first);
    expect(ledger.answer(second, polled('complete'))!.printStats.state).toBe('complete');
    ledger.push(pushedState('printing'));
    expect(ledger.answer(ledger.ask(), polled('standby'))!.printStats.state).toBe('standby');
  });

  it('drops an answer older than one already stored', () => {
    const ledger = new PollLedger();
    const older = ledger.ask();
    const newer = ledger.ask();
    expect(ledger.answer(newer, polled('printing'))!.printStats.state).toBe('printing');
    expect(ledger.answer(older, polled('standby'))).toBeNull();
  });
});
