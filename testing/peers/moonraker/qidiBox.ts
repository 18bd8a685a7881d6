// A QIDI multi-colour box on the fake Klipper: the controller, box and save
// variable objects its driver polls, the tool map in `value_t<n>` and the
// T<n> / UNLOAD_T<n> tool changes, which run for one tick.
import type { Fields, Klipper, KlipperExtension } from './klipper.ts';

export interface QidiSlot {
  present: boolean;
  material?: string;
  color?: string;
  vendor?: string;
}

export class QidiBox implements KlipperExtension {
  /** Slot id → tool number, written as `value_t<n>` save variables. */
  toolMap: Record<string, number>;

  constructor(
    private readonly klipper: Klipper,
    readonly slots: QidiSlot[],
    toolMap: Record<string, number>,
    readonly boxCount = 1,
  ) {
    this.toolMap = toolMap;
    klipper.extend(this);
  }

  install(objects: Record<string, Fields>): void {
    const states: Fields = {};
    const materials: Fields = {};
    this.slots.forEach((slot, index) => {
      states[`slot${index}`] = slot.present ? 1 : 0;
      materials[`slot${index}`] = { filament: { filament: slot.material ?? '' }, color: slot.color ?? null, vendor: slot.vendor ?? null };
    });
    objects.multi_color_controller = { hardware: { box_count: this.boxCount, connected: true }, slots: { states, materials } };
    objects.box_extras = { is_tool_change: 0 };
    const variables: Fields = { ...((objects.save_variables?.variables as Fields) ?? {}), enable_box: 1 };
    for (const [slot, tool] of Object.entries(this.toolMap)) variables[`value_t${tool}`] = slot;
    objects.save_variables = { variables };
  }

  handle(command: string): boolean {
    const match = /^(UNLOAD_)?T(\d+)$/.exec(command);
    if (!match) return false;
    this.klipper.set('box_extras', { is_tool_change: 1 });
    return true;
  }

  tick(): void {
    if (this.klipper.objects.box_extras?.is_tool_change) this.klipper.objects.box_extras = { is_tool_change: 0 };
  }
}
