// The two caches of bed miniatures: 12 in memory (least recently used out
// first) and 32 in IndexedDB (oldest saves out first). Store failures only log.
import { logger } from '../../framework/logger';

const MEMORY_LIMIT = 12;
const STORE_LIMIT = 32;
const DB_NAME = 'kelvora-bed-miniatures';
const STORE = 'models';

const memory = new Map<string, unknown>();

export function rememberMiniature(key: string, data: unknown): void {
  memory.delete(key);
  memory.set(key, data);
  while (memory.size > MEMORY_LIMIT) memory.delete(memory.keys().next().value!);
}

function memoryHit(key: string): unknown {
  if (!memory.has(key)) return undefined;
  const data = memory.get(key);
  rememberMiniature(key, data);
  return data;
}

function openDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE, { keyPath: 'key' });
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

const done = <T>(request: IDBRequest<T>) =>
  new Promise<T>((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });

const storeKey = (key: string) => `1|${key}`;

// Each record's key and save time, read one record at a time: a record holds a
// whole miniature, and reading them all at once would hold 32 together.
function saveTimes(store: IDBObjectStore): Promise<{ key: IDBValidKey; savedAt: number }[]> {
  return new Promise((resolve, reject) => {
    const found: { key: IDBValidKey; savedAt: number }[] = [];
    const request = store.openCursor();
    request.onsuccess = () => {
      const cursor = request.result;
      if (!cursor) return resolve(found);
      found.push({ key: cursor.primaryKey, savedAt: (cursor.value as { savedAt: number }).savedAt });
      cursor.continue();
    };
    request.onerror = () => reject(request.error);
  });
}

export async function cachedMiniature(key: string): Promise<unknown> {
  const hit = memoryHit(key);
  if (hit !== undefined) return hit;
  try {
    const db = await openDb();
    try {
      const record = await done(db.transaction(STORE).objectStore(STORE).get(storeKey(key)));
      if (!record) return undefined;
      rememberMiniature(key, (record as { data: unknown }).data);
      return (record as { data: unknown }).data;
    } finally {
      db.close();
    }
  } catch (error) {
    logger.debug('[miniature] store read failed:', error);
    return undefined;
  }
}

export async function storeMiniature(key: string, data: unknown): Promise<void> {
  rememberMiniature(key, data);
  try {
    const db = await openDb();
    try {
      const store = db.transaction(STORE, 'readwrite').objectStore(STORE);
      await done(store.put({ key: storeKey(key), savedAt: Date.now(), data }));
      const all = await saveTimes(store);
      all.sort((a, b) => b.savedAt - a.savedAt);
      await Promise.all(all.slice(STORE_LIMIT).map((record) => done(store.delete(record.key))));
    } finally {
      db.close();
    }
  } catch (error) {
    logger.debug('[miniature] store write failed:', error);
  }
}
