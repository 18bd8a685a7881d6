// State of the annotation panel for one recording: loading the saved label,
// the printer profile and the draft, every edit written back as a draft, and
// saving, exporting and remembering printer defaults.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useAuth } from '../services/session/AuthProvider';
import { usePrinterContext } from '../services/printers';
import { readAutoModelKey, subscribeAutoModelKeys } from '../services/printers/autoModelKeys';
import { catalogModelName, describePrinterModel } from '../services/printers/catalog';
import { usePrinterCatalog } from '../services/printers/PrinterCatalogProvider';
import { emit } from '../framework';
import type { MaterialHint } from '../services/recordings/material';
import { saveBytesToFile } from '../services/gcode/fileDownload';
import { findPrinterByRouteId, printerRouteId } from '../services/printers/routes';
import { failureText, isConflict, labelsApi, LABELS_CHANGED, type PrinterProfile } from '../services/recordings/labelStore';
import { draftKey, ownerOfToken, reconcileDraft, removeDraft, writeDraft } from './drafts';
import { canSaveReview, emptyReview, identityKey, sameReview, type Review, type Source } from '../services/recordings/review';

export interface AnnotationState {
  review: Review;
  revision: number;
  savedReview: Review | null;
  dirty: boolean;
  loaded: boolean;
  busy: boolean;
  profile: PrinterProfile | null;
  profileOk: boolean;
  selected: number | null;
  consent: boolean;
  error: string | null;
  status: string | null;
  typedModel: boolean;
  typedMaterial: boolean;
  fromStored: boolean;
}

const initial = (): AnnotationState => ({
  review: emptyReview(),
  revision: 0,
  savedReview: null,
  dirty: false,
  loaded: false,
  busy: false,
  profile: null,
  profileOk: false,
  selected: null,
  consent: false,
  error: null,
  status: null,
  typedModel: false,
  typedMaterial: false,
  fromStored: false,
});

export function useAnnotation(source: Source | null, material: MaterialHint | null, duration: number) {
  const { authToken } = useAuth();
  const { printers } = usePrinterContext();
  const owner = ownerOfToken(authToken) ?? '[]';
  const key = source ? draftKey(owner, source) : null;
  const [state, setState] = useState<AnnotationState>(initial);
  const latest = useRef({ state, key, duration });
  latest.current = { state, key, duration };

  const printer = source?.printerId ? findPrinterByRouteId(printers, source.printerId) : undefined;
  const profileKey = printer ? printerRouteId(printer) : (source?.printerId ?? '');
  const printerName = printer
    ? ((printer as { printer_name?: string | null }).printer_name ?? (printer as { name?: string }).name ?? source!.printerId)
    : (source?.printerId ?? '');
  const { index } = usePrinterCatalog();
  const autoModelKey = useSyncExternalStore(subscribeAutoModelKeys, () => readAutoModelKey(profileKey));
  const modelName = printer ? catalogModelName(describePrinterModel({ ...printer, autoModelKey }, index)) : '';
  // What the panel reads as it opens; later changes of the model and material fill the context below.
  const opening = useRef({ source, profileKey, modelName, material });
  opening.current = { source, profileKey, modelName, material };

  // The panel opens again only for another recording or account.
  useEffect(() => {
    const { source, profileKey, modelName, material } = opening.current;
    setState(initial());
    if (!source || !key) return;
    let current = true;
    const load = labelsApi.load(source).then(
      (annotation) => ({ ok: true as const, annotation }),
      (failure: unknown) => ({ ok: false as const, failure: failureText(failure) }),
    );
    const profile = source.printerId
      ? labelsApi.profileLoad(profileKey).then(
          (value) => ({ ok: true as const, value }),
          () => ({ ok: false as const, value: null }),
        )
      : Promise.resolve({ ok: false as const, value: null });
    void Promise.all([load, profile]).then(([saved, loadedProfile]) => {
      if (!current) return;
      const next = initial();
      next.profile = loadedProfile.value;
      next.profileOk = loadedProfile.ok;
      if (source.printerId && !loadedProfile.ok) next.error = 'miravell.profileLoadFailed';
      if (!saved.ok) {
        next.error = saved.failure;
        setState(next);
        return;
      }
      const annotation = saved.annotation;
      if (annotation) {
        next.review = annotation.review;
        next.savedReview = annotation.review;
        next.revision = annotation.revision;
        next.fromStored = true;
      } else {
        const stored = loadedProfile.value;
        next.review = {
          ...emptyReview(),
          printerModel: stored?.printerModel || modelName,
          camera: stored?.camera ?? '',
          ...(stored?.cameraPosition ? { cameraPosition: stored.cameraPosition } : {}),
          material: material?.value ?? '',
        };
      }
      const draft = reconcileDraft(localStorage, key, next.revision, Date.now());
      if (draft.kind === 'restored') {
        next.review = draft.review;
        next.dirty = true;
        next.fromStored = true;
      } else if (draft.kind === 'conflict') next.status = 'miravell.draftConflict';
      else if (draft.kind === 'failed') next.error = 'miravell.draftFailed';
      next.loaded = true;
      setState(next);
    });
    return () => {
      current = false;
    };
  }, [key]);

  // Context filled by itself while nothing saved or drafted was loaded.
  useEffect(() => {
    setState((now) => {
      if (!now.loaded || now.fromStored) return now;
      let review = now.review;
      if (!now.typedModel && !now.profile?.printerModel && modelName && review.printerModel !== modelName) review = { ...review, printerModel: modelName };
      if (!now.typedMaterial && material && review.material !== material.value) review = { ...review, material: material.value };
      if (review === now.review) return now;
      if (now.dirty && latest.current.key) writeDraft(localStorage, latest.current.key, now.revision, review);
      return { ...now, review };
    });
  }, [state.loaded, state.profile, modelName, material]);

  const edit = useCallback((change: (review: Review) => Review, extra: Partial<AnnotationState> = {}) => {
    setState((now) => {
      if (!now.loaded || now.busy) return now;
      const review = change(now.review);
      const written = latest.current.key ? writeDraft(localStorage, latest.current.key, now.revision, review) : true;
      return { ...now, ...extra, review, dirty: true, status: null, consent: false, error: written ? now.error : 'miravell.draftFailed' };
    });
  }, []);

  const canSave = state.loaded && canSaveReview(state.review, duration);
  const unchanged = state.revision > 0 && state.savedReview !== null && sameReview(state.review, state.savedReview);

  const save = useCallback(async (): Promise<boolean> => {
    const { state: now, key: myKey, duration: length } = latest.current;
    if (!source || !now.loaded || now.busy || !canSaveReview(now.review, length)) return false;
    setState((s) => ({ ...s, busy: true }));
    const review = { ...now.review, duration: length };
    try {
      const annotation = await labelsApi.save(source, review, now.revision);
      if (latest.current.key !== myKey) return false;
      setState((s) => ({
        ...s,
        busy: false,
        revision: annotation.revision,
        review: annotation.review,
        savedReview: annotation.review,
        dirty: false,
        status: 'miravell.saved',
        error: null,
      }));
      void emit(LABELS_CHANGED).catch(() => {});
      if (myKey) removeDraft(localStorage, myKey);
      return true;
    } catch (failure) {
      if (latest.current.key !== myKey) return false;
      setState((s) => ({ ...s, busy: false, error: isConflict(failure) ? 'miravell.conflict' : failureText(failure) }));
      return false;
    }
  }, [source]);

  const saveProfile = useCallback(async () => {
    const { state: now, key: myKey } = latest.current;
    if (!source?.printerId || !now.profileOk || now.busy) return;
    setState((s) => ({ ...s, busy: true }));
    const profile = { printerModel: now.review.printerModel, camera: now.review.camera, cameraPosition: now.review.cameraPosition ?? null };
    try {
      const saved = await labelsApi.profileSave(profileKey, profile, now.profile?.revision ?? 0);
      if (latest.current.key !== myKey) return;
      setState((s) => ({ ...s, busy: false, profile: saved, status: 'miravell.profileSaved' }));
    } catch (failure) {
      if (latest.current.key !== myKey) return;
      setState((s) => ({ ...s, busy: false, status: isConflict(failure) ? 'miravell.profileConflict' : 'miravell.profileSaveFailed' }));
    }
  }, [source, profileKey]);

  const exportContribution = useCallback(async () => {
    const { state: now, key: myKey } = latest.current;
    if (!source || now.busy) return;
    setState((s) => ({ ...s, busy: true }));
    try {
      const document = await labelsApi.export(source, now.revision);
      const bytes = new TextEncoder().encode(JSON.stringify(document, null, 2));
      const outcome = await saveBytesToFile({ bytes, suggestedName: 'miravell-contribution.json', mimeType: 'application/json' });
      if (latest.current.key !== myKey) return;
      setState((s) => ({ ...s, busy: false, status: outcome === 'saved' ? 'miravell.exported' : s.status }));
    } catch (failure) {
      if (latest.current.key !== myKey) return;
      setState((s) => ({ ...s, busy: false, error: failureText(failure) }));
    }
  }, [source]);

  const setSelected = useCallback((selected: number | null) => setState((s) => ({ ...s, selected })), []);
  const setConsent = useCallback((consent: boolean) => setState((s) => ({ ...s, consent })), []);

  return useMemo(
    () => ({
      state,
      identity: source ? identityKey(source) : null,
      canSave,
      unchanged,
      printerName,
      hasPrinter: !!source?.printerId,
      edit,
      save,
      saveProfile,
      exportContribution,
      setSelected,
      setConsent,
    }),
    [state, source, canSave, unchanged, printerName, edit, save, saveProfile, exportContribution, setSelected, setConsent],
  );
}

export type Annotation = ReturnType<typeof useAnnotation>;
