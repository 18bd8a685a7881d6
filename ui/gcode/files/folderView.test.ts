import { describe, expect, it } from 'vitest';
import { folderView, searchFiles, type PrinterFile } from './folderView';

const file = (filename: string, modified = 0, size = 0): PrinterFile => ({ filename, path: filename, modified, size });
const files = [file('a.gcode', 3, 10), file('x/b.gcode', 2, 30), file('x/y/c.gcode', 1, 20), file('x/Big.gcode', 4, 5)];

describe('folderView', () => {
  it('shows folders with their file counts and the files of the folder', () => {
    expect(folderView(files, '', 'date', [])).toEqual({ folders: [{ name: 'x', path: 'x', fileCount: 3 }], files: [files[0]] });
    const inside = folderView(files, 'x', 'name', []);
    expect(inside.folders).toEqual([{ name: 'y', path: 'x/y', fileCount: 1 }]);
    expect(inside.files.map((f) => f.filename)).toEqual(['x/b.gcode', 'x/Big.gcode']);
  });

  it('adds empty listed folders but not dot folders', () => {
    expect(folderView(files, '', 'date', ['.thumbs', 'empty', 'x']).folders).toEqual([
      { name: 'empty', path: 'empty', fileCount: 0 },
      { name: 'x', path: 'x', fileCount: 3 },
    ]);
  });

  it.each([
    ['date', ['x/Big.gcode', 'x/b.gcode']],
    ['size', ['x/b.gcode', 'x/Big.gcode']],
  ] as const)('sorts by %s', (sort, order) => expect(folderView(files, 'x', sort, []).files.map((f) => f.filename)).toEqual(order));

  it('searches without regard to case and counts only matches in folders', () => {
    const found = searchFiles(files, 'BIG');
    expect(found.map((f) => f.filename)).toEqual(['x/Big.gcode']);
    expect(folderView(found, '', 'date', []).folders).toEqual([{ name: 'x', path: 'x', fileCount: 1 }]);
  });
});
