// G-code texts of the client's printer operations.

export interface Move {
  x?: number;
  y?: number;
  z?: number;
  speed?: number;
}
export interface VelocityLimits {
  velocity?: number;
  accel?: number;
  squareCornerVelocity?: number;
  accelToDecel?: number;
}
export interface Retraction {
  retractLength?: number;
  retractSpeed?: number;
  unretractExtraLength?: number;
  unretractSpeed?: number;
}

/** "COMMAND" followed by `NAME=value` for each given value. */
function withParams(command: string, pairs: [string, number | undefined][]): string {
  return [command, ...pairs.filter(([, value]) => value !== undefined).map(([name, value]) => `${name}=${value}`)].join(' ');
}

function moveLine(move: Move): string {
  const words = [
    ['X', move.x],
    ['Y', move.y],
    ['Z', move.z],
    ['F', move.speed],
  ] as const;
  return ['G1', ...words.filter(([, value]) => value !== undefined).map(([axis, value]) => `${axis}${value}`)].join(' ');
}

export const gcode = {
  heater: (heater: string, target: number) => `SET_HEATER_TEMPERATURE HEATER=${heater} TARGET=${target}`,
  home: (axes: string[]) => `G28 ${axes.map((axis) => axis.toUpperCase()).join(' ')}`,
  moveRelative: (move: Move) => ['G91', moveLine(move), 'G90'].join('\n'),
  moveAbsolute: (move: Move) => ['G90', moveLine(move)].join('\n'),
  velocityLimit: (limits: VelocityLimits) =>
    withParams('SET_VELOCITY_LIMIT', [
      ['VELOCITY', limits.velocity],
      ['ACCEL', limits.accel],
      ['SQUARE_CORNER_VELOCITY', limits.squareCornerVelocity],
      ['ACCEL_TO_DECEL', limits.accelToDecel],
    ]),
  retraction: (retraction: Retraction) =>
    withParams('SET_RETRACTION', [
      ['RETRACT_LENGTH', retraction.retractLength],
      ['RETRACT_SPEED', retraction.retractSpeed],
      ['UNRETRACT_EXTRA_LENGTH', retraction.unretractExtraLength],
      ['UNRETRACT_SPEED', retraction.unretractSpeed],
    ]),
  extrude: (length: number, speed: number) => ['M83', `G1 E${length} F${speed}`].join('\n'),
};
