// Everything that sits on the scene and follows it: the printer tags, the
// previous/next arrows, the ring menu with its camera peek, and the command
// peek. Places are written to the elements on each drawn frame.
import { useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type Ref, type RefObject } from 'react';
import { useNavigate } from 'react-router-dom';
import type { PrinterRecord } from '../services/printers/printerRecord';
import { printerRoute } from '../services/printers/routes';
import type { ProductionOverview } from '../services/printers/fleetModel';
import { journal } from './actionStores';
import { CommandLine, useJournal } from './CommandLine';
import { useActionSet } from './useActionSet';
import { CameraPeek } from './CameraPeek';
import { RackTags, type RackControl } from './RackTags';
import type { RackStock } from './rack/rackStock';
import { AddPrinterButton, PrinterTags, TagPlacer } from './PrinterTags';
import { addSpot } from './layout';
import type { PeekPlace } from './ring';
import { moveRingFocus, RingMenu, type Project } from './RingMenu';
import { DENSITY_EVERY_MS, DENSITY_MAX_ZOOM, nextDensity, smallestRowGap, tagAfterRemoval, tagRoom, type Box, type TagDensity } from './tags';
import { useCameraFrame, type CameraFailures } from './useCameraFrame';
import { useHoverMenu, type OverlayControl } from './useHoverMenu';
import { ARROWS_SHOW_MS, WorkshopArrows } from './WorkshopArrows';
import { SHAPE_HEIGHT } from './layout';
import type { PrinterView } from './viewModel';

const RING_EXIT_MS = 200;
const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
const WATCH_TICK_MS = 1_000;

/** The page's handle on the ring for its keyboard map. */
export interface RingKeys {
  isOpen: () => boolean;
  /** Opens the ring of a printer; false when there is no room for it. */
  openHere: (id: string) => boolean;
  close: () => void;
  /** A printable key typed while the ring is open. */
  type: (key: string) => void;
  /** Arrow keys with the ring open: the focus moves through its bubbles. */
  moveFocus: (step: number) => void;
}

export interface SceneControl extends OverlayControl, RackControl {
  project: Project;
  flyTo: (id: string | null) => void;
  act: (action: 'prev' | 'next') => void;
  subscribeTap: (listener: (id: string | null) => void) => () => void;
}

interface CommandWatch {
  id: string;
  name: string;
  record: PrinterRecord | null;
  peek: PeekPlace;
  serial: number;
}

export interface OverlaysProps {
  control: SceneControl | null;
  views: readonly PrinterView[];
  printers: readonly PrinterRecord[];
  rootRef: RefObject<HTMLElement | null>;
  /** Header controls the tags must keep clear of. */
  controlsRef: RefObject<HTMLElement | null>;
  focusedId: string | null;
  dockOpen: boolean;
  authToken: () => string | null;
  overview: ProductionOverview | null;
  wantsOverview: boolean;
  /** Printer ids with an action running. */
  busy: ReadonlySet<string>;
  /** The printer whose dock reports a Klipper fault. */
  faultId: string | null;
  onRun: (id: string, view: PrinterView) => void;
  onFocusDock: () => void;
  onAddPrinter: () => void;
  /** The filament stock on the rack, or null without a rack. */
  rack: RackStock | null;
  onRackOpen: () => void;
  keysRef: Ref<RingKeys>;
  onRingChange: (open: boolean) => void;
}

export function WorkshopOverlays(props: OverlaysProps) {
  const { control, views, printers, rootRef, controlsRef, focusedId, dockOpen, authToken } = props;
  const navigate = useNavigate();
  const tags = useRef(new Map<string, HTMLButtonElement>());
  const placer = useRef(new TagPlacer());
  const [density, setDensity] = useState<TagDensity>('full');
  const tagLayer = useRef<HTMLDivElement>(null);
  const [query, setQuery] = useState('');
  const viewsRef = useRef(views);
  viewsRef.current = views;
  const ids = useMemo(() => views.map((v) => v.id), [views]);
  const hover = useHoverMenu(control, ids, rootRef, dockOpen, focusedId);
  const open = hover.open;
  const openView = open ? (views.find((v) => v.id === open.id) ?? null) : null;

  // The ring stays on screen a moment after closing for its exit.
  const [shown, setShown] = useState<{ ring: NonNullable<typeof open>; view: PrinterView; closing: boolean } | null>(null);
  useEffect(() => {
    if (open && openView) {
      setShown({ ring: open, view: openView, closing: false });
      return undefined;
    }
    setQuery('');
    setShown((s) => (s ? { ...s, closing: true } : s));
    const timer = setTimeout(() => setShown(null), RING_EXIT_MS);
    return () => clearTimeout(timer);
  }, [open, openView]);
  const onRingChange = props.onRingChange;
  useEffect(() => onRingChange(!!open), [open, onRingChange]);

  const ringView = openView ?? shown?.view ?? null;
  const recordOf = useCallback((id: string) => printers.find((p) => String(p.id) === id) ?? null, [printers]);
  const ringRecord = ringView ? recordOf(ringView.id) : null;
  const actionSet = useActionSet({
    view: ringView,
    record: ringRecord,
    overview: props.overview,
    wantsOverview: props.wantsOverview,
    isWanted: !!open,
    keepsPlaces: true,
    isFault: !!ringView && ringView.id === props.faultId,
    busy: props.busy,
  });
  const items = actionSet.items;
  // A ring whose actions changed (the printer's state moved on) closes.
  const itemsKey = items.map((i) => `${i.id}${i.isHeld ? '~' : ''}`).join(',');
  const openedWith = useRef<{ serial: number; key: string } | null>(null);
  useEffect(() => {
    if (!open) openedWith.current = null;
    else if (openedWith.current?.serial !== open.serial) openedWith.current = { serial: open.serial, key: itemsKey };
    else if (openedWith.current.key !== itemsKey) hover.close();
  }, [open, itemsKey, hover]);

  const failures = useRef<CameraFailures>(new Map()).current;
  const camera = useCameraFrame(ringRecord, !!open && ringView?.state !== 'muted', authToken, failures);

  // The command peek follows a job action from the ring while the printer was recently commanded.
  const [watch, setWatch] = useState<CommandWatch | null>(null);
  const watchLines = useJournal(watch?.id ?? null);
  useEffect(() => {
    if (!watch) return undefined;
    const timer = setInterval(() => {
      if (!journal.recentlyCommanded(watch.id)) setWatch(null);
    }, WATCH_TICK_MS);
    return () => clearInterval(timer);
  }, [watch]);
  useEffect(() => {
    if (open) setWatch(null);
  }, [open]);
  const watchCamera = useCameraFrame(watch?.record ?? null, !!watch, authToken, failures);

  const openCamera = (record: PrinterRecord | null) => {
    if (record) navigate(printerRoute(record, 'webcam'));
  };

  // Arrows show for a while after the pointer moved or pressed over the scene, a tag or an arrow.
  const [arrowsAt, setArrowsAt] = useState(0);
  const [arrowHovered, setArrowHovered] = useState(false);
  useEffect(() => {
    const root = rootRef.current;
    if (!root) return undefined;
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Element | null;
      if (target instanceof HTMLCanvasElement || target?.closest('.workshop-tag, [data-workshop-arrow]')) setArrowsAt(performance.now());
    };
    root.addEventListener('pointermove', onPointer);
    root.addEventListener('pointerdown', onPointer);
    return () => {
      root.removeEventListener('pointermove', onPointer);
      root.removeEventListener('pointerdown', onPointer);
    };
  }, [rootRef]);
  const [, expire] = useState(0);
  useEffect(() => {
    if (!arrowsAt) return undefined;
    const timer = setTimeout(() => expire((n) => n + 1), ARROWS_SHOW_MS);
    return () => clearTimeout(timer);
  }, [arrowsAt]);
  const arrowsVisible = !open && (arrowHovered || (arrowsAt > 0 && performance.now() - arrowsAt < ARROWS_SHOW_MS));

  // Every drawn frame: tag places and opacities, the ring's centre, and now and then the tag density.
  const ringFollower = useRef<(() => void) | null>(null);
  const follow = useCallback((move: (() => void) | null) => {
    ringFollower.current = move;
  }, []);
  const addRef = useRef<HTMLButtonElement | null>(null);
  const focusRef = useRef(focusedId);
  focusRef.current = focusedId;
  const openId = useRef<string | null>(null);
  openId.current = open?.id ?? null;
  useEffect(() => {
    if (!control) return undefined;
    let densityAt = -Infinity;
    let densityTimer: ReturnType<typeof setTimeout> | undefined;
    const measureDensity = () => {
      if (control.flightRef.current.zoom >= DENSITY_MAX_ZOOM) return;
      const now = performance.now();
      clearTimeout(densityTimer);
      // At most every 500 ms; the last frame of a move is still measured.
      if (now - densityAt < DENSITY_EVERY_MS) {
        densityTimer = setTimeout(measureDensity, densityAt + DENSITY_EVERY_MS - now);
        return;
      }
      const points = viewsRef.current.flatMap((v) => {
        const p = control.project(v.x, SHAPE_HEIGHT[v.shape], v.z);
        return p.behind ? [] : [{ row: v.row, x: p.x }];
      });
      if (points.length === 0) return;
      densityAt = now;
      const gap = smallestRowGap(points);
      setDensity((d) => nextDensity(d, gap, viewsRef.current.length));
      // Written straight to the layer, as the tags' places are: no render per measure.
      const room = tagRoom(gap);
      if (room === undefined) tagLayer.current?.style.removeProperty('--tag-room');
      else tagLayer.current?.style.setProperty('--tag-room', `${room}px`);
    };
    const frame = () => {
      const root = rootRef.current;
      const origin = root?.getBoundingClientRect();
      const controls: Box[] = [];
      if (origin && controlsRef.current) {
        for (const el of controlsRef.current.children) {
          const r = el.getBoundingClientRect();
          controls.push({ left: r.left - origin.left, top: r.top - origin.top, right: r.right - origin.left, bottom: r.bottom - origin.top });
        }
      }
      const flight = control.flightRef.current;
      placer.current.placeTags(viewsRef.current, tags.current, control.project, flight, openId.current, controls);
      placer.current.placeAdd(addRef.current, addSpot(viewsRef.current), control.project, flight.zoom, focusRef.current !== null);
      ringFollower.current?.();
      measureDensity();
    };
    const unsubscribe = control.subscribe(frame);
    return () => {
      unsubscribe();
      clearTimeout(densityTimer);
    };
  }, [control, rootRef, controlsRef]);

  useImperativeHandle(
    props.keysRef,
    () => ({
      isOpen: () => !!hover.open,
      openHere: (id) => hover.openHere(id, { byKeyboard: true }),
      close: hover.close,
      type: (key) => {
        setQuery((q) => q + key);
        hover.stick();
      },
      moveFocus: (step) => moveRingFocus(rootRef.current?.querySelector('[data-testid=ring-menu]') ?? null, step),
    }),
    [hover, rootRef],
  );

  // Touch taps: empty space closes the ring; a printer opens its ring, or without room flies there.
  const focusedRef = useRef(focusedId);
  focusedRef.current = focusedId;
  const { onFocusDock } = props;
  useEffect(() => {
    if (!control) return undefined;
    return control.subscribeTap((tapped) => {
      if (tapped === null) return hover.close();
      if (control.isFlying()) return;
      if (hover.open?.id === tapped || !hover.openHere(tapped, { byTouch: true })) {
        if (tapped === focusedRef.current) onFocusDock();
        else control.flyTo(tapped);
      }
    });
  }, [control, hover, onFocusDock]);

  // Keyboard focus that falls away with a removed tag goes to the tag now at its place in the tour,
  // else the focused printer's tag, the add button or the first focusable control.
  const tourStops = useRef(new Map<string, number>());
  const lostTag = useRef<string | null>(null);
  const register = (id: string, el: HTMLButtonElement | null) => {
    if (el) {
      tags.current.set(id, el);
      if (lostTag.current === id) lostTag.current = null;
      return;
    }
    if (tags.current.get(id) === document.activeElement) lostTag.current = id;
    tags.current.delete(id);
  };
  useLayoutEffect(() => {
    const lost = lostTag.current;
    const stop = lost === null ? undefined : tourStops.current.get(lost);
    lostTag.current = null;
    tourStops.current = new Map(views.map((v) => [v.id, v.stop]));
    if (stop === undefined || views.some((v) => v.id === lost)) return;
    const id = tagAfterRemoval(views, stop, focusRef.current);
    const first = [id === null ? undefined : tags.current.get(id), addRef.current];
    for (const el of [...first, ...(rootRef.current?.querySelectorAll<HTMLElement>(FOCUSABLE) ?? [])]) {
      el?.focus();
      if (el && document.activeElement === el) return;
    }
  }, [views, rootRef]);

  const onTag = (view: PrinterView) => {
    if (view.id === focusedId) onFocusDock();
    else control?.flyTo(view.id);
  };

  return (
    <>
      <div ref={tagLayer} className="pointer-events-none absolute inset-0 z-0">
        <PrinterTags
          views={views}
          density={density}
          register={register}
          onTag={onTag}
          onTagFocus={(view) => {
            if (view.id !== focusedId) control?.flyTo(view.id);
          }}
        />
        {control && props.rack && <RackTags control={control} rack={props.rack} onOpen={props.onRackOpen} />}
        {views.length > 0 && <AddPrinterButton onAdd={props.onAddPrinter} buttonRef={(el) => (addRef.current = el)} />}
      </div>
      <WorkshopArrows views={views} focusedId={focusedId} visible={arrowsVisible} dockOpen={dockOpen} onAct={(side) => control?.act(side)} onHover={setArrowHovered} />
      <div className="pointer-events-none absolute inset-0 z-20">
        {shown && control && (
          <RingMenu
            key={shown.ring.serial}
            view={shown.view}
            items={items}
            isLocked={actionSet.isLocked}
            restartFile={actionSet.restartFile}
            ring={shown.ring}
            project={control.project}
            bounds={hover.bounds()}
            query={query}
            closing={shown.closing}
            camera={camera}
            onQuery={(q) => {
              setQuery(q);
              if (q) hover.stick();
            }}
            onRun={(id, peek) => {
              props.onRun(id, shown.view);
              if (peek) setWatch({ id: shown.view.id, name: shown.view.name, record: recordOf(shown.view.id), peek, serial: shown.ring.serial });
            }}
            onClose={hover.close}
            onOpenCamera={() => openCamera(ringRecord)}
            follow={follow}
          />
        )}
        {watch && !open && !watchCamera.hasNoCamera && (
          <CameraPeek
            name={watch.name}
            frame={watchCamera}
            place={watch.peek}
            zoomed={null}
            passive
            footer={watchLines[0] ? <CommandLine entry={watchLines[0]} /> : null}
            onOpenCamera={() => openCamera(watch.record)}
            testId="command-peek"
          />
        )}
      </div>
    </>
  );
}
