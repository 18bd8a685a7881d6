// The companion's toolhead list: GET the nozzles, PUT one nozzle's diameter
// (which restarts Klipper before answering), with refusal modes for tests.
import type { IncomingMessage } from 'node:http';
import type { Klipper } from './klipper.ts';

export interface Toolhead {
  key: string;
  diameter_mm: number | null;
  material: string;
}

/** How the next PUT answers: a refusal status, or a confirmation with another diameter. */
export type ToolheadMode = { status: 403 | 404 | 405 | 409 } | { reportDiameter: number } | null;

export class Toolheads {
  tools: Toolhead[] = [
    { key: 't0', diameter_mm: 0.4, material: 'brass' },
    { key: 't1', diameter_mm: 0.6, material: 'hardened_steel' },
  ];
  mode: ToolheadMode = null;
  puts: { key: string; body: unknown }[] = [];

  constructor(private readonly klipper: Klipper) {}

  async handle(method: string, path: string, request: IncomingMessage): Promise<[number, unknown] | null> {
    if (path === '/quorvane/toolheads' && method === 'GET') return [200, { tools: this.tools }];
    const match = /^\/quorvane\/toolheads\/tools\/(t\d+)$/.exec(path);
    if (!match || method !== 'PUT') return null;
    const chunks: Buffer[] = [];
    for await (const chunk of request) chunks.push(chunk as Buffer);
    const body = JSON.parse(Buffer.concat(chunks).toString() || '{}') as { diameter_mm?: number };
    this.puts.push({ key: match[1]!, body });
    const mode = this.mode;
    if (mode && 'status' in mode) return [mode.status, { error: `refused with ${mode.status}` }];
    const tool = this.tools.find((item) => item.key === match[1]);
    if (!tool) return [404, { error: 'no such tool' }];
    tool.diameter_mm = mode && 'reportDiameter' in mode ? mode.reportDiameter : Number(body.diameter_mm);
    this.klipper.restart();
    return [200, { tools: this.tools }];
  }
}
