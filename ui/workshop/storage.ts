// The workshop's own local-storage keys (the home view and calm choice live with the
// layout's preferences); a failing storage is logged and read as absent.
import { logger } from '../framework/logger';

export const LOOK_KEY = 'kelvora.workshop.look';
export const SCENE_START_KEY = 'kelvora.workshop.sceneStart';
export const ACTION_COUNTS_KEY = 'kelvora.workshop.actionCounts';

export type Look = 'contour' | 'model';

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch (error) {
    logger.warn(`[workshop] ${key}:`, error);
    return null;
  }
}

function write(key: string, value: string | null): boolean {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
    return true;
  } catch (error) {
    logger.warn(`[workshop] ${key}:`, error);
    return false;
  }
}

export const readLook = (): Look => (read(LOOK_KEY) === 'model' ? 'model' : 'contour');
export const writeLook = (look: Look) => write(LOOK_KEY, look);

// True while a scene of this page holds the start mark: a dashboard mounted
// meanwhile must not take this page's own mark for a scene lost before.
let markedHere = false;

/**
 * Whether a scene started before this page and never confirmed its first
 * frame; the mark is taken away so only the next visit falls back.
 */
export function takeLostSceneMark(): boolean {
  if (markedHere) return false;
  try {
    if (localStorage.getItem(SCENE_START_KEY) === null) return false;
    localStorage.removeItem(SCENE_START_KEY);
    return true;
  } catch (error) {
    logger.warn('[workshop] метка запуска сцены не прочитана:', error);
    return false;
  }
}

/** Marks a scene start until its first frame is confirmed. */
export function markSceneStart(): void {
  markedHere = true;
  try {
    localStorage.setItem(SCENE_START_KEY, '1');
  } catch (error) {
    logger.warn('[workshop] метка запуска сцены не записана:', error);
  }
}

export function clearSceneStart(): void {
  markedHere = false;
  try {
    localStorage.removeItem(SCENE_START_KEY);
  } catch (error) {
    logger.warn('[workshop] метка запуска сцены не снята:', error);
  }
}

const countProblems = new Set<string>();
function countProblem(problem: string, error?: unknown) {
  if (countProblems.has(problem)) return;
  countProblems.add(problem);
  logger.warn(`[workshop] счётчик действий: ${problem}:`, error);
}

/** Action usage counts; values that are not non-negative integers are dropped. */
export function readActionCounts(): Record<string, number> {
  let raw: string | null;
  try {
    raw = localStorage.getItem(ACTION_COUNTS_KEY);
  } catch (error) {
    countProblem('хранилище недоступно для чтения', error);
    return {};
  }
  if (raw === null) return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch (error) {
    countProblem('в хранилище не JSON, счёт начат заново', error);
    return {};
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
  const counts: Record<string, number> = {};
  for (const [id, value] of Object.entries(parsed)) if (Number.isSafeInteger(value) && (value as number) >= 0) counts[id] = value as number;
  return counts;
}

export function countAction(id: string): void {
  const counts = readActionCounts();
  counts[id] = (counts[id] ?? 0) + 1;
  try {
    localStorage.setItem(ACTION_COUNTS_KEY, JSON.stringify(counts));
  } catch (error) {
    countProblem('хранилище отказало в записи', error);
  }
}
