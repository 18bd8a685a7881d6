// Jogging, homing, levelling and the speed and flow factors.
import { useMoonraker } from '../../services/printers/moonraker/MoonrakerProvider';

export const DEFAULT_MOVE_SPEED = 3000;
type Axes = { x?: number; y?: number; z?: number };

export function useMotion() {
  const { client, status } = useMoonraker();
  const position = status?.toolhead.position ?? { x: 0, y: 0, z: 0, e: 0 };
  const homed = status?.toolhead.homed;
  return {
    position,
    isHomed: !!homed && homed.x && homed.y && homed.z,
    jog: (axes: Axes, speed = DEFAULT_MOVE_SPEED) => client.moveRelative({ ...axes, speed }),
    moveTo: (axes: Axes, speed = DEFAULT_MOVE_SPEED) => client.moveAbsolute({ ...axes, speed }),
    home: (...axes: string[]) => client.home(axes.length ? axes : undefined),
    quadGantryLevel: () => client.quadGantryLevel(),
    zTiltAdjust: () => client.zTiltAdjust(),
    emergencyStop: () => client.emergencyStop(),
    firmwareRestart: () => client.firmwareRestart(),
    disableSteppers: () => client.sendGcode('M84'),
    setSpeedFactor: (percent: number) => client.sendGcode(`M220 S${Math.round(percent)}`),
    setFlowFactor: (percent: number) => client.sendGcode(`M221 S${Math.round(percent)}`),
  };
}
