import { describe, expect, it } from 'vitest';
import { toToolpathModel } from '../../services/gcode/toolpath/model';
import { parseGcode } from '../../services/gcode/toolpath/parse';
import { clampZoom, drawnRange } from './draw2d';

describe('2D drawing range', () => {
  const rows: string[] = [];
  for (let layer = 0; layer < 200; layer++) rows.push(`;LAYER:${layer}`, `G1 X${layer % 50} Y0 Z${layer * 0.2} E${layer + 1}`, `G1 X0 Y1 E${layer + 1.5}`);
  const model = toToolpathModel(parseGcode(rows.join('\n')));

  it('draws layers 15 to 45 for layer 45 of 200', () => {
    const { start, end } = drawnRange(model, 45);
    const layers = new Set(model.lines.slice(start, end).map((p) => p.layer));
    expect(Math.min(...layers)).toBe(15);
    expect(Math.max(...layers)).toBe(45);
  });

  it('starts at the first point near the bottom and ends with the file at the top', () => {
    expect(drawnRange(model, 10).start).toBe(0);
    expect(drawnRange(model, 199).end).toBe(model.lines.length);
  });

  it('keeps the zoom within 0.1…10', () => {
    expect([clampZoom(0.01), clampZoom(3), clampZoom(40)]).toEqual([0.1, 3, 10]);
  });
});
