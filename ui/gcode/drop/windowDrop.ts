// What the print-file screens take from the window's file-drop collector:
// the shared G-code extension list and the tolerant drop hook. The collector
// itself belongs to the application frame; without it no files are pending.

export interface FileDropValue {
  pendingFiles: readonly File[];
  isDragging: boolean;
  claimPending: () => File[];
  clearPending: () => void;
}

export const GCODE_EXTENSIONS = ['.gcode', '.gco', '.g'];

export const isGcodeName = (name: string) => {
  const lower = name.toLowerCase();
  return GCODE_EXTENSIONS.some((extension) => lower.endsWith(extension));
};

export const useOptionalFileDrop = (): FileDropValue | null => null;
