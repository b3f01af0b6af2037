// Whether the console interface may play its sounds; the sounds themselves come with the
// console interface.
let enabled = true;

export function setSoundsEnabled(value: boolean): void {
  enabled = value;
}

export function soundsEnabled(): boolean {
  return enabled;
}
