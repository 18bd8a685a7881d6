// Joins the base text tables with the tables each feature area keeps beside
// its code. A key given twice is a mistake in the tables, so it throws.
export type TextTable = { readonly [key: string]: string | TextTable };

export interface AreaTexts {
  readonly en: TextTable;
  readonly ru: TextTable;
}

function isTable(value: string | TextTable | undefined): value is TextTable {
  return typeof value === 'object' && value !== null;
}

function mergeInto(target: Record<string, string | TextTable>, source: TextTable, path: string): void {
  for (const [key, value] of Object.entries(source)) {
    const here = path ? `${path}.${key}` : key;
    const existing = target[key];
    if (existing === undefined) {
      target[key] = isTable(value) ? mergeTables({}, value, here) : value;
    } else if (isTable(existing) && isTable(value)) {
      target[key] = mergeTables(existing, value, here);
    } else {
      throw new Error(`Text key ${here} is defined twice`);
    }
  }
}

function mergeTables(base: TextTable, extra: TextTable, path: string): TextTable {
  const result: Record<string, string | TextTable> = { ...base };
  mergeInto(result, extra, path);
  return result;
}

/** The base table with every area's table merged in, nested groups joined. */
export function mergeTexts(base: TextTable, areas: readonly TextTable[]): TextTable {
  return areas.reduce<TextTable>((table, area) => mergeTables(table, area, ''), base);
}
