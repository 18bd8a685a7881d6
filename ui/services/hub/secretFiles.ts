// The secret files the keyring cannot open now (it was reset, or is another
// one), each with what it holds, and keeping them aside so that saves start
// afresh. A save refused over such a file calls the notice back.
import { backendApi } from './backendApi';
import { secretRefusalOf, type SecretRefusal } from './authErrors';
import { logger } from '../../framework/logger';

export const SECRET_FILE_KINDS = ['sign_in', 'pairings', 'printer_passwords', 'bambu_codes', 'vpn_key'] as const;
export type SecretFileKind = (typeof SECRET_FILE_KINDS)[number];

export interface SecretFile {
  file: string;
  kind: SecretFileKind;
}

// The application has nine secret files; a longer answer is not ours.
const MOST_FILES = 16;

/** The backend's list, or null when it is not one. */
export function parseSecretFiles(answer: unknown): SecretFile[] | null {
  if (!Array.isArray(answer) || answer.length > MOST_FILES) return null;
  const files: SecretFile[] = [];
  for (const item of answer) {
    if (typeof item !== 'object' || item === null) return null;
    const { file, kind } = item as Record<string, unknown>;
    if (typeof file !== 'string' || !SECRET_FILE_KINDS.includes(kind as SecretFileKind)) return null;
    files.push({ file, kind: kind as SecretFileKind });
  }
  return files;
}

/** The files the keyring cannot open; none when that cannot be learnt. */
export async function unreadableSecretFiles(): Promise<SecretFile[]> {
  try {
    const files = parseSecretFiles(await backendApi.unreadableSecretFiles());
    if (files) return files;
    logger.warn('[secret-files] непонятный ответ о нечитаемых файлах');
  } catch (error) {
    logger.warn('[secret-files] не удалось узнать о нечитаемых файлах', error);
  }
  return [];
}

/** Keeps the unreadable files aside under dated names; rejects with the backend's reason. */
export async function setAsideSecretFiles(): Promise<void> {
  await backendApi.setAsideSecretFiles();
}

/** The kinds of `files`, each once, in a fixed order. */
export function kindsOf(files: readonly SecretFile[]): SecretFileKind[] {
  return SECRET_FILE_KINDS.filter((kind) => files.some((file) => file.kind === kind));
}

const listeners = new Set<() => void>();

export function onUnreadableSecretSave(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Why a failed save of a secret was refused, if it was; one over an unreadable file calls the notice back. */
export function reportSecretRefusal(error: unknown): SecretRefusal | null {
  const refusal = secretRefusalOf(error);
  if (refusal === 'unreadable') listeners.forEach((listener) => listener());
  return refusal;
}
