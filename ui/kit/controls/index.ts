export { CalendarInput } from './CalendarInput';
export type { CalendarInputProps } from './CalendarInput';
export { ColorPicker } from './ColorPicker';
export type { ColorPickerProps } from './ColorPicker';
export { Combobox } from './Combobox';
export type { ComboboxOption, ComboboxProps } from './Combobox';
export { Slider } from './Slider';
export type { SliderProps } from './Slider';
