// Orders the polled status against the socket's pushed updates. A poll answer
// shows the printer as it was when the poll was asked, so the updates pushed
// since then are merged over it again; an answer older than one already
// applied is dropped. Without this a late answer puts a print that has just
// started back to "standby" until the next poll.
import { mergeStatusUpdate, type PrinterStatus } from './printerStatus';

export class PollLedger {
  private asked = 0;
  private applied = 0;
  private readonly open = new Set<number>();
  /** Updates pushed while a poll was open, each with the last poll asked before it. */
  private pushed: { after: number; update: unknown }[] = [];

  /** Numbers a poll about to be asked. */
  ask(): number {
    this.asked += 1;
    this.open.add(this.asked);
    return this.asked;
  }

  push(update: unknown): void {
    if (this.open.size) this.pushed.push({ after: this.asked, update });
  }

  /** The status to store for this poll's answer, or null when a newer poll's answer is already stored. */
  answer(poll: number, status: PrinterStatus): PrinterStatus | null {
    const since = this.pushed.filter((entry) => entry.after >= poll);
    this.close(poll);
    if (poll < this.applied) return null;
    this.applied = poll;
    return since.reduce((merged, entry) => mergeStatusUpdate(merged, entry.update), status);
  }

  /** Forgets a poll that answered or failed, and the pushed updates only it still needed. */
  close(poll: number): void {
    this.open.delete(poll);
    const oldest = Math.min(...this.open);
    this.pushed = this.pushed.filter((entry) => entry.after >= oldest);
  }
}
