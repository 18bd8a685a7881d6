import { describe, expect, it } from 'vitest';
import { powerDevicesOf, powerTypeName, retractionInput, withPwmFlag } from './auxiliary';

describe('auxiliary widgets', () => {
  it('leaves out retraction values that are not finite numbers of 0 or more', () => {
    expect(retractionInput({ retractLength: '0,8', retractSpeed: '', unretractExtraLength: '-1', unretractSpeed: '35' })).toEqual({ retractLength: 0.8, unretractSpeed: 35 });
    expect(retractionInput({ retractLength: 'x', retractSpeed: 'Infinity', unretractExtraLength: '0', unretractSpeed: ' ' })).toEqual({ unretractExtraLength: 0 });
  });

  it('reads power devices and names their types', () => {
    expect(powerDevicesOf({ devices: [{ device: 'a', status: 'on', type: 'tasmota', locked_while_printing: true }, { status: 'on' }, { device: 'b', status: 'weird' }] })).toEqual([
      { device: 'a', status: 'on', type: 'tasmota', lockedWhilePrinting: true },
      { device: 'b', status: 'off', type: '', lockedWhilePrinting: false },
    ]);
    expect(powerDevicesOf(null)).toEqual([]);
    expect([powerTypeName('homeassistant'), powerTypeName('zigbee')]).toEqual(['Home Assistant', 'zigbee']);
  });

  it('takes the PWM flag of a pin by its lower-cased label', () => {
    const pin = { name: 'output_pin Beeper', label: 'Beeper', pwm: false, value: 0 };
    expect(withPwmFlag(pin, { beeper: true }).pwm).toBe(true);
    expect(withPwmFlag(pin, {}).pwm).toBe(false);
  });
});
