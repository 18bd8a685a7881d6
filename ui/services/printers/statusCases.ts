// Status payloads a printer may send, with what the one reader of status
// objects, the fleet probe and the printer page make of each: the table the
// tests of every view that reads a printer share.
import type { LiveState, LiveStatus } from './liveStatus';
import type { StatusObjects } from './status';

export interface StatusCase {
  status: unknown;
  read: StatusObjects;
  /** What the fleet probe makes of it. */
  live: LiveStatus;
  /** The printer page's print state and Klipper state, and the state its header names. */
  page: { state: string; klipper: string; nozzle: number | null; layer: number | null; shown: LiveState };
}

export const STATUS_CASES: [string, StatusCase][] = [
  [
    'printing',
    {
      status: {
        print_stats: {
          state: 'printing',
          filename: 'parts/cube.gcode',
          print_duration: 600,
          total_duration: 620,
          filament_used: 812.5,
          message: '',
          info: { current_layer: 3, total_layer: 120 },
        },
        display_status: { progress: 0.25, message: null },
        virtual_sdcard: { file_path: '/gcodes/parts/cube.gcode', progress: 0.24, is_active: true, file_position: 24, file_size: 100 },
        webhooks: { state: 'ready', state_message: 'Printer is ready' },
        toolhead: {
          position: [10, 20, 0.6, 3],
          homed_axes: 'xyz',
          extruder: 'extruder',
          max_velocity: 300,
          max_accel: 3000,
          axis_minimum: [0, 0, -2, 0],
          axis_maximum: [220, 220, 250, 0],
        },
        gcode_move: { speed_factor: 1.1, extrude_factor: 0.95, homing_origin: [0, 0, -0.05, 0] },
        extruder: { temperature: 215.3, target: 215, power: 0.42, can_extrude: true },
        heater_bed: { temperature: 60.1, target: 60, power: 0.3 },
        'heater_generic chamber': { temperature: 41, target: 45, power: 1 },
      },
      read: {
        printStats: { state: 'printing', filename: 'parts/cube.gcode', message: '', printDuration: 600, totalDuration: 620, filamentUsed: 812.5, currentLayer: 3, totalLayer: 120 },
        displayStatus: { progress: 0.25 },
        virtualSdcard: { filePath: '/gcodes/parts/cube.gcode', progress: 0.24, isActive: true, filePosition: 24, fileSize: 100 },
        webhooks: { state: 'ready', stateMessage: 'Printer is ready' },
        toolhead: {
          position: [10, 20, 0.6, 3],
          homedAxes: 'xyz',
          extruder: 'extruder',
          maxVelocity: 300,
          maxAccel: 3000,
          axisMinimum: [0, 0, -2, 0],
          axisMaximum: [220, 220, 250, 0],
        },
        gcodeMove: { speedFactor: 1.1, extrudeFactor: 0.95, homingOrigin: [0, 0, -0.05, 0] },
        heaters: {
          extruder: { temperature: 215.3, target: 215, power: 0.42, canExtrude: true },
          heater_bed: { temperature: 60.1, target: 60, power: 0.3 },
          'heater_generic chamber': { temperature: 41, target: 45, power: 1 },
        },
      },
      live: { status: 'printing', printState: 'printing', webhooksState: 'ready', progress: 0.25, filename: 'parts/cube.gcode', printDuration: 600 },
      page: { state: 'printing', klipper: 'ready', nozzle: 215.3, layer: 3, shown: 'printing' },
    },
  ],
  [
    'paused, progress beyond the end',
    {
      status: { print_stats: { state: 'paused', filename: 'a.gcode', print_duration: 30 }, display_status: { progress: 1.4 }, webhooks: { state: 'ready' } },
      read: { printStats: { state: 'paused', filename: 'a.gcode', printDuration: 30 }, displayStatus: { progress: 1.4 }, webhooks: { state: 'ready' }, heaters: {} },
      live: { status: 'paused', printState: 'paused', webhooksState: 'ready', progress: 1, filename: 'a.gcode', printDuration: 30 },
      page: { state: 'paused', klipper: 'ready', nozzle: null, layer: null, shown: 'paused' },
    },
  ],
  [
    'error',
    {
      status: { print_stats: { state: 'error', filename: 'a.gcode', message: 'Move out of range' }, webhooks: { state: 'shutdown', state_message: 'MCU lost' } },
      read: { printStats: { state: 'error', filename: 'a.gcode', message: 'Move out of range' }, webhooks: { state: 'shutdown', stateMessage: 'MCU lost' }, heaters: {} },
      live: { status: 'error', printState: 'error', webhooksState: 'shutdown' },
      page: { state: 'error', klipper: 'shutdown', nozzle: null, layer: null, shown: 'error' },
    },
  ],
  [
    'Klipper shut down while standing by',
    {
      status: { print_stats: { state: 'standby', filename: '' }, webhooks: { state: 'shutdown', state_message: "Lost communication with MCU 'mcu'" } },
      read: { printStats: { state: 'standby', filename: '' }, webhooks: { state: 'shutdown', stateMessage: "Lost communication with MCU 'mcu'" }, heaters: {} },
      live: { status: 'error', printState: 'standby', webhooksState: 'shutdown' },
      page: { state: 'standby', klipper: 'shutdown', nozzle: null, layer: null, shown: 'error' },
    },
  ],
  [
    'standby',
    {
      status: {
        print_stats: { state: 'standby', filename: '', print_duration: 0, message: 'Ready' },
        display_status: { progress: 0 },
        webhooks: { state: 'ready' },
        extruder: { temperature: 24, target: 0 },
      },
      read: {
        printStats: { state: 'standby', filename: '', message: 'Ready', printDuration: 0 },
        displayStatus: { progress: 0 },
        webhooks: { state: 'ready' },
        heaters: { extruder: { temperature: 24, target: 0 } },
      },
      live: { status: 'idle', printState: 'standby', webhooksState: 'ready' },
      page: { state: 'standby', klipper: 'ready', nozzle: 24, layer: null, shown: 'idle' },
    },
  ],
  [
    'missing objects',
    {
      status: {},
      read: { heaters: {} },
      live: { status: 'online' },
      page: { state: 'standby', klipper: 'ready', nozzle: null, layer: null, shown: 'idle' },
    },
  ],
  [
    'odd types',
    {
      status: {
        print_stats: { state: 7, filename: null, print_duration: 'long', message: ['x'], info: 'layers' },
        display_status: { progress: Number.NaN },
        virtual_sdcard: { file_path: null, progress: '50%', is_active: 'yes' },
        webhooks: { state: ['ready'], state_message: 5 },
        toolhead: { position: 'here', homed_axes: 5, extruder: {} },
        gcode_move: [],
        extruder: { temperature: 'hot', target: Number.POSITIVE_INFINITY, power: null },
        heater_bed: 'warm',
      },
      read: {
        printStats: {},
        displayStatus: {},
        virtualSdcard: { filePath: null },
        webhooks: {},
        toolhead: {},
        heaters: { extruder: {} },
      },
      live: { status: 'online' },
      page: { state: 'standby', klipper: 'ready', nozzle: null, layer: null, shown: 'idle' },
    },
  ],
  [
    'a state named like an object property',
    {
      status: { print_stats: { state: 'constructor' }, webhooks: { state: 'toString' } },
      read: { printStats: { state: 'constructor' }, webhooks: { state: 'toString' }, heaters: {} },
      live: { status: 'online', printState: 'constructor', webhooksState: 'toString' },
      page: { state: 'constructor', klipper: 'ready', nozzle: null, layer: null, shown: 'online' },
    },
  ],
];
