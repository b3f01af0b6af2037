// Whether the console interface may play its sounds; the sounds themselves come with the
// console interface.
let enabled = true;

export function setSoundsEnabled(value: boolean): void {
  enabled = value;
}

export function soundsEnabled(): boolean {
  return enabled;
}

let context: AudioContext | null = null;

// The console sounds' audio output, made on a user gesture so that it may play.
export function resumeAudio(): void {
  if (typeof AudioContext === 'undefined') return;
  context ??= new AudioContext();
  context.resume().catch(() => undefined);
}
