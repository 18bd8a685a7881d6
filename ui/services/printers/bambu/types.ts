// The JSON forms of the backend's Bambu commands and events.

export type PrinterLevel = 'send' | 'control';

/** A printer the backend keeps in its registry (no access code). */
export interface PrinterDto {
  id: string;
  serial: string;
  modelCode: string;
  modelName: string;
  name: string;
  level: PrinterLevel;
  host: string | null;
  addedAt: string;
}

export type LanMode = 'lan' | 'cloud' | 'unknown';

/** A printer announced on the local network. */
export interface SeenDto {
  serial: string;
  modelCode: string;
  modelName: string;
  deviceName: string | null;
  host: string;
  firmware: string | null;
  mode: LanMode;
  bound: boolean | null;
  online: boolean;
  lastSeenMs: number;
}

export interface DiscoverDto {
  devices: SeenDto[];
  error: 'bind_failed' | null;
}

export interface ProbeDto {
  serial: string;
  modelName: string | null;
  modelCode: string | null;
  host: string;
}

export type Connection = 'online' | 'offline' | 'unauthorized' | 'developer_mode_off' | 'host_unavailable';
export type Activity = 'idle' | 'printing' | 'paused' | 'error' | 'finished' | 'unknown';
export type Severity = 'info' | 'warning' | 'fatal';

/** A temperature the backend could not write as a finite number is null. */
export interface Temp {
  current: number | null;
  target: number | null;
}

export interface PrinterState {
  id: string;
  serial: string;
  model: string;
  vendor: string;
  connection: Connection;
  activity: Activity;
  job?: {
    name: string;
    progress: number;
    layer?: { current: number; total: number };
    remaining_sec?: number;
  };
  temps: { nozzle: Temp; bed: Temp; chamber?: Temp };
  errors: { code: string; severity: Severity; text: string }[];
  /** Unix time in whole seconds. */
  observed_at: number;
}

export interface StateEvent {
  id: string;
  state: PrinterState;
}

export type ControlCommand = 'pause' | 'resume' | 'cancel';

export interface ControlFields {
  host: string;
  serial: string;
  name?: string;
  code: string;
}

export type ConnectStatus = 'checking' | 'installed' | 'missing' | 'unsupported';
