// The folder view of the files tab: folders and files of the current folder,
// from the file list (or a search result) and the printer's directory listing.

export interface PrinterFile {
  filename: string;
  path: string;
  size: number;
  modified: number;
}

export interface FolderEntry {
  name: string;
  path: string;
  fileCount: number;
}

export type SortMode = 'date' | 'name' | 'size';

export interface FolderView {
  folders: FolderEntry[];
  files: PrinterFile[];
}

const byName = (a: string, b: string) => a.localeCompare(b);

export function folderView(source: readonly PrinterFile[], folder: string, sort: SortMode, listedDirectories: readonly string[]): FolderView {
  const prefix = folder ? `${folder}/` : '';
  const folders = new Map<string, FolderEntry>();
  const files: PrinterFile[] = [];
  for (const file of source) {
    if (!file.filename.startsWith(prefix)) continue;
    const rest = file.filename.slice(prefix.length);
    const slash = rest.indexOf('/');
    if (slash < 0) {
      files.push(file);
      continue;
    }
    const name = rest.slice(0, slash);
    const entry = folders.get(name) ?? { name, path: prefix + name, fileCount: 0 };
    entry.fileCount++;
    folders.set(name, entry);
  }
  for (const name of listedDirectories) {
    if (name.startsWith('.') || folders.has(name)) continue;
    folders.set(name, { name, path: prefix + name, fileCount: 0 });
  }
  const compare: Record<SortMode, (a: PrinterFile, b: PrinterFile) => number> = {
    date: (a, b) => b.modified - a.modified,
    name: (a, b) => byName(a.filename, b.filename),
    size: (a, b) => b.size - a.size,
  };
  return { folders: [...folders.values()].sort((a, b) => byName(a.name, b.name)), files: files.sort(compare[sort]) };
}

export function searchFiles(files: readonly PrinterFile[], query: string): PrinterFile[] {
  const wanted = query.toLowerCase();
  return files.filter((file) => file.filename.toLowerCase().includes(wanted));
}

/** The directory listing path of a folder: "gcodes" at the root. */
export const directoryQueryPath = (folder: string) => (folder ? `gcodes/${folder}` : 'gcodes');
