import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { pngFile } from '../../../e2e/harness/pictures';

const thumbnail = pngFile(300, 300, 0, Buffer.alloc(301 * 300));
const client = { url: 'http://10.0.0.5:7125', fetch: vi.fn(async (_path: string) => new Response(new Uint8Array(thumbnail), { headers: { 'Content-Type': 'image/png' } })) };
vi.mock('../../services/printers/moonraker/MoonrakerProvider', () => ({ useMoonraker: () => ({ client, ws: null, status: null, isConnected: true }) }));

import { i18n, initI18n } from '../../services/i18n';
import { recordingsTexts } from '../../recordings/texts';
import { printPreviewTexts } from './texts';
import { widgetsTexts } from '../widgets/texts';
import type { FileLoad } from '../../gcode/preview/useFileLoad';
import type { FileMetadata } from '../../services/printers/moonraker/client';
import { buildLayerIndex, previewCursor } from './cursor';
import { PrintPreview } from './PrintPreview';
import type { PrintPreview as Preview } from './usePrintPreview';

initI18n([printPreviewTexts, widgetsTexts, recordingsTexts]);
await i18n.changeLanguage('en');
URL.createObjectURL = () => 'blob:thumbnail';
URL.revokeObjectURL = () => undefined;

const idle: FileLoad = { loading: false, phase: null, progress: { done: 0, total: 0 }, model: null, facts: null, error: null, tooLarge: false, refused: false };
const meta = {
  thumbnails: [
    { width: 32, height: 32, size: 1, relativePath: '.thumbs/a-32.png' },
    { width: 300, height: 300, size: 1, relativePath: '.thumbs/a-300.png' },
  ],
} as unknown as FileMetadata;

function preview(state: Preview['state'], load: Partial<FileLoad> = {}): Preview {
  const model = load.model ?? null;
  const index = model ? buildLayerIndex(model.lines) : null;
  const cursor = index ? previewCursor(index, model!.lines.length, 0.2, 0.5) : null;
  return { state, load: { ...idle, ...load }, index, cursor, position: null };
}

const show = (value: Preview) => render(<PrintPreview preview={value} filename="parts/a.gcode" name="a.gcode" meta={meta} activity="Layer 1 of 1" />);

describe('print preview', () => {
  it.each([
    ['loading', 'Loading G-code...'],
    ['error', 'Failed to load file'],
  ] as const)('%s', (state, text) => {
    show(preview(state, state === 'error' ? { error: 'HTTP 500' } : { loading: true }));
    expect(screen.getByTestId('print-preview').textContent).toContain(text);
  });

  it('says why a toolpath the printer sent too much of is not shown', () => {
    show(preview('refused', { refused: true, error: "Not shown: the printer's answer for this file is over 64.0 MB" }));
    expect(screen.getByTestId('print-preview-error').textContent).toBe("Not shown: the printer's answer for this file is over 64.0 MB");
  });

  it('shows the widest thumbnail for a file too large to load', async () => {
    show(preview('too-large', { tooLarge: true }));
    await waitFor(() => expect(screen.getByTestId('print-preview-thumbnail').getAttribute('src')).toBe('blob:thumbnail'));
    expect(client.fetch).toHaveBeenCalledWith('/server/files/gcodes/parts/.thumbs/a-300.png');
  });

  it('starts from above without WebGL2 and leaves full screen on Escape', async () => {
    const point = (x: number) => ({ x, y: 10, z: 0.2, e: 0, isTravel: false, layer: 0, tool: 0, feedrate: 0, featureType: 0, width: 0.4, height: 0.2 });
    const model = { lines: [point(10), point(20), point(30)], layers: [0.2], bounds: { minX: 10, maxX: 30, minY: 10, maxY: 10, minZ: 0.2, maxZ: 0.2 } };
    show(preview('ready', { model }));
    expect(screen.getByTestId('print-preview-top')).toBeTruthy();
    expect(screen.getByTestId('preview-mode').getAttribute('aria-label')).toBe('3D view');
    fireEvent.click(screen.getByRole('button', { name: 'Expand' }));
    const full = await screen.findByTestId('print-preview-fullscreen');
    expect(full.textContent).toMatch(/a\.gcode[\s\S]*Layer 1 of 1[\s\S]*Esc — exit/);
    expect(screen.getByRole('button', { name: 'Exit fullscreen (Esc)' })).toBeTruthy();
    fireEvent.keyDown(full, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByTestId('print-preview-fullscreen')).toBeNull());
    expect(screen.getByTestId('print-preview-top')).toBeTruthy();
  });
});
