// The Reelmark map: extruder, spool and bed cards on a virtual canvas scaled
// into the view, joined by feed tubes, with a popover of actions per card.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { cn, useKitReducedMotion } from '../../../kit';
import { useElementSize } from '../../../kit/useElementSize';
import { mapFit, mapGeometry, type MapFit, type MapGeometry, type Rect } from './mapLayout';
import type { Topology } from '../topology';

export const POPOVER_OPEN_MS = 200;
export const POPOVER_CLOSE_MS = 300;
const TINT_FROM_C = 35;
// Card text on the canvas, before scaling.
const CANVAS_FONT_PX = 20;

export type MapNode = { kind: 'extruder'; index: number } | { kind: 'slot'; id: string } | { kind: 'bed' };
const nodeKey = (node: MapNode) => (node.kind === 'extruder' ? `extruder:${node.index}` : node.kind === 'slot' ? `slot:${node.id}` : 'bed');

export type Flow = { direction: 'forward' | 'reverse'; periodS: number } | null;

export interface MapTube {
  slotId: string;
  fill: number;
  flow: Flow;
}

export interface MapHeater {
  temperature: number | null;
  target: number;
}

/** 0…1: how hot a card looks, from 35 °C up to its target (or the given top). */
export function heatTint(heater: MapHeater, topC: number): number {
  if (heater.temperature === null) return 0;
  const top = heater.target > 0 ? heater.target : topC;
  return Math.min(Math.max((heater.temperature - TINT_FROM_C) / Math.max(1, top - TINT_FROM_C), 0), 1);
}

/** The cards and tubes a hovered node lights up; null lights everything. */
function routeOf(node: MapNode | null, topology: Topology, geometry: MapGeometry) {
  if (!node) return null;
  const cards = new Set<string>([nodeKey(node)]);
  const tubes = new Set<string>();
  let bedLines = false;
  if (node.kind === 'slot') {
    const tube = geometry.tubes.find((item) => item.slotId === node.id);
    if (tube) {
      tubes.add(tube.slotId);
      cards.add(`extruder:${tube.extruder}`);
    }
  } else if (node.kind === 'extruder') {
    for (const tube of geometry.tubes.filter((item) => item.extruder === node.index)) {
      tubes.add(tube.slotId);
      cards.add(`slot:${tube.slotId}`);
    }
  } else {
    bedLines = true;
    topology.extruders.forEach((_, index) => cards.add(`extruder:${index}`));
  }
  return { cards, tubes, bedLines };
}

/** Which card's popover is open: opens after a short hover, closes a little after leaving. */
function usePopover(busy: boolean) {
  const [open, setOpen] = useState<MapNode | null>(null);
  const [hovered, setHovered] = useState<MapNode | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const clear = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => clear, []);
  const enter = (node: MapNode) => {
    clear();
    setHovered(node);
    timer.current = setTimeout(() => setOpen(node), POPOVER_OPEN_MS);
  };
  const stay = () => clear();
  const leave = () => {
    clear();
    setHovered(null);
    timer.current = setTimeout(function close() {
      if (busyRef.current) timer.current = setTimeout(close, POPOVER_CLOSE_MS);
      else setOpen(null);
    }, POPOVER_CLOSE_MS);
  };
  return { open, hovered, enter, stay, leave };
}

export interface FilamentMapProps {
  topology: Topology;
  tubes: MapTube[];
  bedFlow: Flow;
  /** A card's face. */
  card: (node: MapNode) => ReactNode;
  /** A card's popover content, or null for none. */
  popover: (node: MapNode) => ReactNode;
  /** Keeps a popover open while its action runs. */
  busy: boolean;
  /** Shown instead of the map when the view is too small for it. */
  compact: ReactNode;
}

function Tube({ path, fill, flow, dim, lit, reduced }: { path: string; fill: number; flow: Flow; dim: boolean; lit: boolean; reduced: boolean }) {
  return (
    <g opacity={dim ? 0.22 : 1}>
      <path d={path} fill="none" stroke="rgba(255,255,255,0.12)" strokeWidth={10} strokeLinecap="round" />
      {fill > 0 && (
        <path d={path} fill="none" className={lit ? 'stroke-tube-lit' : 'stroke-primary'} strokeWidth={6} strokeLinecap="round" pathLength={1} strokeDasharray={`${fill} 1`} />
      )}
      {flow && !reduced && fill > 0 && (
        <path d={path} fill="none" stroke="rgba(255,255,255,0.55)" strokeWidth={2} strokeDasharray="6 18" data-flow={flow.direction}>
          <animate
            attributeName="stroke-dashoffset"
            from={flow.direction === 'forward' ? 24 : 0}
            to={flow.direction === 'forward' ? 0 : 24}
            dur={`${flow.periodS}s`}
            repeatCount="indefinite"
          />
        </path>
      )}
    </g>
  );
}

const POPOVER_GAP_PX = 8;

/** Below or above the card, on the side with more room, no taller than that room. */
function placeOf(rect: Rect, fit: MapFit, viewHeight: number) {
  const left = fit.x + (rect.x + rect.width / 2) * fit.scale;
  const top = fit.y + rect.y * fit.scale - POPOVER_GAP_PX;
  const bottom = fit.y + (rect.y + rect.height) * fit.scale + POPOVER_GAP_PX;
  return top > viewHeight - bottom
    ? { left, top, transform: 'translate(-50%, -100%)', maxHeight: top }
    : { left, top: bottom, transform: 'translateX(-50%)', maxHeight: viewHeight - bottom };
}

export function FilamentMap({ topology, tubes, bedFlow, card, popover, busy, compact }: FilamentMapProps) {
  const { t } = useTranslation();
  const view = useRef<HTMLDivElement>(null);
  const size = useElementSize(view);
  const geometry = mapGeometry(topology);
  const fit = mapFit(geometry, size);
  const reduced = useKitReducedMotion();
  const { open, hovered, enter, stay, leave } = usePopover(busy);
  const route = routeOf(hovered, topology, geometry);
  const cardDim = (node: MapNode) => !!route && !route.cards.has(nodeKey(node));

  const rectOf = (node: MapNode): Rect | null =>
    node.kind === 'extruder' ? (geometry.extruders[node.index] ?? null) : node.kind === 'slot' ? (geometry.slots[node.id] ?? null) : geometry.bed;
  const nodes: MapNode[] = [
    ...topology.extruders.map((_, index): MapNode => ({ kind: 'extruder', index })),
    ...topology.slots.map((slot): MapNode => ({ kind: 'slot', id: slot.id })),
    ...(geometry.bed ? [{ kind: 'bed' } as MapNode] : []),
  ];
  const openRect = open && rectOf(open);
  const openContent = open && popover(open);

  return (
    <div ref={view} className="relative h-full min-h-[420px] w-full overflow-hidden" data-testid="reelmark-map-view">
      {fit.compact ? (
        compact
      ) : (
        <>
          <div
            className="absolute left-0 top-0 origin-top-left"
            style={{ width: geometry.width, height: geometry.height, fontSize: CANVAS_FONT_PX, transform: `translate(${fit.x}px, ${fit.y}px) scale(${fit.scale})` }}
            data-testid="reelmark-map"
            aria-label={t('pp.flTrackAria')}
          >
            <svg className="absolute inset-0" width={geometry.width} height={geometry.height} aria-hidden>
              {geometry.bedLines.map((line) => (
                <Tube key={line.extruder} path={line.path} fill={1} flow={bedFlow} dim={!!route && !route.bedLines} lit={!!route?.bedLines} reduced={reduced} />
              ))}
              {geometry.tubes.map((tube) => {
                const state = tubes.find((item) => item.slotId === tube.slotId);
                return (
                  <Tube
                    key={tube.slotId}
                    path={tube.path}
                    fill={state?.fill ?? 0}
                    flow={state?.flow ?? null}
                    dim={!!route && !route.tubes.has(tube.slotId)}
                    lit={!!route?.tubes.has(tube.slotId)}
                    reduced={reduced}
                  />
                );
              })}
            </svg>
            {nodes.map((node) => {
              const rect = rectOf(node)!;
              return (
                <div
                  key={nodeKey(node)}
                  className={cn('absolute transition-opacity duration-200', cardDim(node) && 'opacity-35')}
                  style={{ left: rect.x, top: rect.y, width: rect.width, height: rect.height }}
                  onMouseEnter={() => enter(node)}
                  onMouseLeave={leave}
                  data-node={nodeKey(node)}
                >
                  {card(node)}
                </div>
              );
            })}
          </div>
          {openRect && openContent && (
            <div
              className="absolute z-20 w-64 overflow-y-auto rounded-2xl border border-white/15 bg-popover-surface/95 p-3 shadow-2xl backdrop-blur"
              style={placeOf(openRect, fit, size.height)}
              onMouseEnter={stay}
              onMouseLeave={leave}
              data-testid="map-popover"
              data-node={nodeKey(open)}
            >
              {openContent}
            </div>
          )}
        </>
      )}
    </div>
  );
}
