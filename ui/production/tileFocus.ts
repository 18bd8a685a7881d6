// Where keyboard focus goes after an action on a fleet tile: once the tile
// changed group or the control that started the action is gone (within a
// minute, with no dialog open), to the tile's name, or to its group's heading
// when the tile is not shown.
import { useLayoutEffect, useRef } from 'react';
import type { FleetGroup } from '../services/printers/fleetModel';

export const TILE_FOCUS_WINDOW_MS = 60_000;

export interface TileFocusMemory {
  key: string;
  group: FleetGroup;
  at: number;
}

export interface TileFocusScene {
  /** The remembered tile's group now, or null when the tile left the list. */
  group: FleetGroup | null;
  /** The tile's name button is on screen (its group is open and not filtered out). */
  shown: boolean;
  controlGone: boolean;
  dialogOpen: boolean;
  now: number;
}

export type TileFocusStep = { kind: 'wait' } | { kind: 'forget' } | { kind: 'name' } | { kind: 'heading'; group: FleetGroup };

export function tileFocusStep(memory: TileFocusMemory, scene: TileFocusScene): TileFocusStep {
  if (scene.now - memory.at > TILE_FOCUS_WINDOW_MS) return { kind: 'forget' };
  if (scene.dialogOpen) return { kind: 'wait' };
  const group = scene.group ?? memory.group;
  if (scene.group === memory.group && !scene.controlGone) return { kind: 'wait' };
  return scene.group !== null && scene.shown ? { kind: 'name' } : { kind: 'heading', group };
}

const dialogShown = () => document.querySelector('[role="dialog"], [role="alertdialog"]') !== null;
const tileName = (key: string) => document.querySelector<HTMLElement>(`[data-tile-name="${CSS.escape(key)}"]`);
const groupHeading = (group: FleetGroup) => document.querySelector<HTMLElement>(`[data-group-heading="${group}"]`);

/**
 * Remembers the tile an action starts on (`remember`) and moves focus after the
 * following renders as `tileFocusStep` says. `groups` maps tile keys to their group now.
 */
export function useTileFocus(groups: ReadonlyMap<string, FleetGroup>, dialogOpen: boolean) {
  const memory = useRef<(TileFocusMemory & { control: Element | null }) | null>(null);

  useLayoutEffect(() => {
    const held = memory.current;
    if (!held) return;
    const step = tileFocusStep(held, {
      group: groups.get(held.key) ?? null,
      shown: tileName(held.key) !== null,
      controlGone: held.control === null || !held.control.isConnected,
      dialogOpen: dialogOpen || dialogShown(),
      now: Date.now(),
    });
    if (step.kind === 'wait') return;
    memory.current = null;
    if (step.kind === 'name') tileName(held.key)?.focus();
    else if (step.kind === 'heading') groupHeading(step.group)?.focus();
  });

  return (key: string, control: Element | null) => {
    const group = groups.get(key);
    memory.current = group ? { key, group, at: Date.now(), control } : null;
  };
}
