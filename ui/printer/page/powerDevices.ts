// Door and light switches of the header: which power devices are shown and how they toggle.
import { isObj } from '../../services/printers/moonraker/fields';

export interface PowerDevice {
  name: string;
  on: boolean;
  kind: 'door' | 'light';
}

export function switchDevicesOf(result: unknown): PowerDevice[] {
  const devices = isObj(result) && Array.isArray(result.devices) ? result.devices : [];
  return devices.flatMap((device) => {
    if (!isObj(device) || typeof device.device !== 'string') return [];
    const name = device.device;
    const kind = /door/i.test(name) ? 'door' : /light/i.test(name) ? 'light' : null;
    return kind ? [{ name, on: device.status === 'on', kind }] : [];
  });
}

export const powerTogglePath = (device: PowerDevice): string => `/machine/device_power/device?device=${encodeURIComponent(device.name)}&action=${device.on ? 'off' : 'on'}`;
