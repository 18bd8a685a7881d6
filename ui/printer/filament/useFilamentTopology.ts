// The filament system of the open printer: the profile topology (once per
// model per run), the driver status poll and the chosen layout.
import { useEffect, useMemo, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { useAuth } from '../../services/session/AuthProvider';
import { isObj, type Obj } from '../../services/printers/moonraker/fields';
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';
import { capabilityRecord, subscribeCapabilities } from '../../services/printers/page/capabilities';
import { useCurrentPrinterModel } from '../../services/printers/page/contexts';
import { fetchPrinterProfile } from '../page/printerProfile';
import { DRIVER_STATUS_OBJECTS, describeSystem, readSystemState, type FilamentSystem, type SystemState } from './drivers';
import { createSharedPoll, useSharedPoll, type PollClient } from './sharedPoll';
import { chooseTopology, profileTopology, slotConfigOf, type SlotConfig, type Topology, type TopologySource } from './topology';

export const DRIVER_POLL_MS = 2500;

export const driverStatusQuery = (names: readonly string[]): string => `/printer/objects/query?${names.map((name) => encodeURIComponent(name)).join('&')}`;

export const driverStatusPoll = createSharedPoll<Obj>(DRIVER_POLL_MS, async (client: PollClient) => {
  const response = await client.fetch(driverStatusQuery(DRIVER_STATUS_OBJECTS));
  if (!response.ok) return undefined;
  const body: unknown = await response.json();
  return isObj(body) && isObj(body.result) && isObj(body.result.status) ? body.result.status : undefined;
});

// Profile topologies by model; a failed fetch caches "no topology" for the run.
const profiles = new Map<string, Topology | null>();
const pendingProfiles = new Set<string>();
const profileListeners = new Set<() => void>();

function subscribeProfiles(listener: () => void) {
  profileListeners.add(listener);
  return () => profileListeners.delete(listener);
}

export function requestProfileTopology(token: string | null, model: string): void {
  if (profiles.has(model) || pendingProfiles.has(model)) return;
  pendingProfiles.add(model);
  void fetchPrinterProfile(token, model).then((profile) => {
    pendingProfiles.delete(model);
    profiles.set(model, profile ? profileTopology(profile.filamentSystems, model) : null);
    for (const listener of [...profileListeners]) listener();
  });
}

export interface FilamentTopologyValue {
  topology: Topology;
  resolved: boolean;
  source: TopologySource;
  system: FilamentSystem | null;
  state: SystemState | null;
}

export function useFilamentTopology(): FilamentTopologyValue {
  const { t } = useTranslation();
  const { client } = useMoonraker();
  const { authToken } = useAuth();
  const model = useCurrentPrinterModel();
  const baseUrl = client.url;

  const profileKnown = useSyncExternalStore(subscribeProfiles, () => !model || profiles.has(model));
  const profile = useSyncExternalStore(subscribeProfiles, () => (model ? (profiles.get(model) ?? null) : null));
  if (model && !profileKnown) requestProfileTopology(authToken, model);

  const record = useSyncExternalStore(subscribeCapabilities, () => (baseUrl ? capabilityRecord(baseUrl) : undefined));
  const objects = record?.objects ?? null;
  const pollNeeded = !!objects && DRIVER_STATUS_OBJECTS.some((name) => objects.includes(name));
  const { value: driverStatus } = useSharedPoll(driverStatusPoll, client, pollNeeded);

  const settings = record?.configSettings ?? null;
  const system = useMemo(() => (objects ? describeSystem({ objects, settings, status: driverStatus, translate: t }) : null), [objects, settings, driverStatus, t]);
  const state = useMemo(() => (system ? readSystemState(driverStatus, system) : null), [system, driverStatus]);
  const chosen = useMemo(() => chooseTopology(profile, system?.topology ?? null), [profile, system]);

  return {
    ...chosen,
    resolved: profileKnown && (!baseUrl || !!record) && (!pollNeeded || driverStatus !== null),
    system,
    state,
  };
}

export interface SlotConfigsValue {
  topology: Topology;
  configs: Record<string, SlotConfig>;
  slots: string[];
  contract: Topology['contract'];
  letterOf: (id: string) => string;
}

export function slotConfigsOf(topology: Topology): SlotConfigsValue {
  const configs: Record<string, SlotConfig> = {};
  for (const slot of topology.slots) configs[slot.id] = slotConfigOf(topology, slot);
  const letters = new Map(topology.slots.map((slot) => [slot.id, slot.letter]));
  return { topology, configs, slots: topology.slots.map((slot) => slot.id), contract: topology.contract, letterOf: (id) => letters.get(id) ?? id };
}

export function useSlotConfigs(): SlotConfigsValue {
  const { topology } = useFilamentTopology();
  return useMemo(() => slotConfigsOf(topology), [topology]);
}

/** Publishes the detected system's label as the Reelmark tab label while mounted. */
export function useFilamentTabLabel(publish: ((label: string | null) => void) | undefined): void {
  const label = useFilamentTopology().system?.label ?? null;
  useEffect(() => {
    publish?.(label);
  }, [publish, label]);
  useEffect(() => () => publish?.(null), [publish]);
}
