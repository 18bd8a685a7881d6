// Commands of the printer settings tab.

const decimal = (text: string) => {
  const value = text.trim().replace(',', '.');
  return value === '' ? Number.NaN : Number(value);
};

/** "SET_PRESSURE_ADVANCE …", or null when the advance is not a number of 0 or more. */
export function pressureAdvanceCommand(advance: string, smooth: string, extruder: string | null): string | null {
  const value = decimal(advance);
  if (!Number.isFinite(value) || value < 0) return null;
  const smoothValue = decimal(smooth);
  let command = `SET_PRESSURE_ADVANCE ADVANCE=${value}`;
  if (Number.isFinite(smoothValue) && smoothValue >= 0) command += ` SMOOTH_TIME=${smoothValue}`;
  if (extruder) command += ` EXTRUDER=${extruder}`;
  return command;
}

export const digitsOnly = (text: string) => text.replace(/\D/g, '');

/** One SET_VELOCITY_LIMIT per value that is a whole number above 0. */
export function velocityLimitCommands(velocity: string, accel: string): string[] {
  const commands: string[] = [];
  const positive = (text: string) => /^\d+$/.test(text) && Number(text) > 0;
  if (positive(velocity)) commands.push(`SET_VELOCITY_LIMIT VELOCITY=${Number(velocity)}`);
  if (positive(accel)) commands.push(`SET_VELOCITY_LIMIT ACCEL=${Number(accel)}`);
  return commands;
}
