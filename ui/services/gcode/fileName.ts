// File names: G-code names without their extension, names safe to offer in a
// save dialog, and a date stamp for names.
import { GCODE_EXTENSIONS } from './fileDrop';

/** The name without its last extension; a leading dot does not count. */
export function stripExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

/** `name` without a final G-code extension (any case). */
export function stripGcodeExtension(name: string): string {
  const lower = name.toLowerCase();
  const extension = GCODE_EXTENSIONS.find((ext) => lower.endsWith(ext) && name.length > ext.length);
  return extension ? name.slice(0, name.length - extension.length) : name;
}

const MAX_NAME = 120;
const UNSAFE_RUN = /[:*?"<>|\u0000-\u001f]+/g;
const EXTENSION = /\.[A-Za-z0-9]{1,8}$/;

export function safeFileName(name: string, fallback: string): string {
  const last = name.split(/[/\\]/).pop() ?? '';
  const cleaned = last.replace(UNSAFE_RUN, '_').trim();
  if (!cleaned || cleaned === '.' || cleaned === '..') return fallback;
  if (cleaned.length <= MAX_NAME) return cleaned;
  const extension = EXTENSION.exec(cleaned)?.[0] ?? '';
  return cleaned.slice(0, MAX_NAME - extension.length) + extension;
}

const two = (n: number) => String(n).padStart(2, '0');

export function fileStamp(date: Date): string {
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}_${two(date.getHours())}-${two(date.getMinutes())}`;
}
