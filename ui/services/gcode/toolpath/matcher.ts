// Matches a slicer's printer-model name to a catalogue model key.

export interface CatalogModelLike {
  key: string;
  name: string;
  aliases?: readonly string[] | null;
}

export interface CatalogIndexLike {
  models: readonly CatalogModelLike[];
}

const NORMALISABLE = /^[\p{L}\p{N} _\-+.()]+$/u;
const DROPPED = /[ _\-()]+/g;
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

function normalised(text: string): string | null {
  if (!NORMALISABLE.test(text)) return null;
  const form = text.toLowerCase().replace(DROPPED, '');
  return LETTER_OR_DIGIT.test(form) ? form : null;
}

const namesOf = (model: CatalogModelLike) => [model.key, ...(model.aliases ?? [])];

/** The key of the only model the first matching test finds, else null. */
export function matchCatalogModel(name: string | null | undefined, index: CatalogIndexLike | null | undefined): string | null {
  const wanted = name?.trim() ?? '';
  if (!wanted || !index) return null;
  const lower = wanted.toLowerCase();
  const wantedForm = normalised(wanted);
  const tests: ((model: CatalogModelLike) => boolean)[] = [
    (model) => namesOf(model).some((key) => key.toLowerCase() === lower),
    (model) => model.name.trim().toLowerCase() === lower,
    (model) => wantedForm !== null && [...namesOf(model), model.name].some((text) => normalised(text) === wantedForm),
  ];
  for (const test of tests) {
    const found = index.models.filter(test);
    if (found.length > 0) return found.length === 1 ? found[0].key : null;
  }
  return null;
}

export function catalogModelName(key: string | null | undefined, index: CatalogIndexLike | null | undefined): string | null {
  if (!key) return null;
  return index?.models.find((model) => namesOf(model).includes(key))?.name ?? key;
}
