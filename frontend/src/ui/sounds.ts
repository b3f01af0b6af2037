// The console's interface sounds, synthesised with Web Audio: one oscillator and one gain per
// voice, torn down when the voice ends. No sound call ever throws into input handling.

export interface Voice {
  f0: number;
  f1: number;
  // Seconds, like every time below.
  duration: number;
  peak: number;
  wave: OscillatorType;
  delay?: number;
  attack?: number;
}

type AudioContextFactory = () => AudioContext;

const defaultAttack = 0.003;
const stopAfterEnd = 0.02;

let enabled = true;
let context: AudioContext | null = null;
let createContext: AudioContextFactory = () => new AudioContext();
let warned = false;

export function setSoundsEnabled(on: boolean): void {
  enabled = on;
}

export function soundsEnabled(): boolean {
  return enabled;
}

// Tests hand in a recording context; null puts the browser's back.
export function setAudioContextFactoryForTests(factory: AudioContextFactory | null): void {
  createContext = factory ?? (() => new AudioContext());
  context = null;
}

function audio(): AudioContext | null {
  if (context !== null) return context;
  try {
    context = createContext();
  } catch (error) {
    if (!warned) console.warn('[console-sounds] no audio output:', error);
    warned = true;
    context = null;
  }
  return context;
}

function resumeContext(ctx: AudioContext): void {
  if (ctx.state !== 'suspended') return;
  ctx.resume().catch(() => undefined);
}

export function resumeAudio(): void {
  if (context === null) return;
  try {
    resumeContext(context);
  } catch {
    // A closed context stays silent.
  }
}

function playVoice(ctx: AudioContext, voice: Voice): void {
  const attack = voice.attack ?? defaultAttack;
  const start = ctx.currentTime + (voice.delay ?? 0);
  const end = start + voice.duration;
  const oscillator = ctx.createOscillator();
  const gain = ctx.createGain();
  oscillator.type = voice.wave;
  oscillator.frequency.setValueAtTime(voice.f0, start);
  oscillator.frequency.linearRampToValueAtTime(voice.f1, end);
  gain.gain.setValueAtTime(0, start);
  gain.gain.linearRampToValueAtTime(voice.peak, start + attack);
  gain.gain.exponentialRampToValueAtTime(0.0001, end);
  oscillator.connect(gain);
  gain.connect(ctx.destination);
  oscillator.onended = () => {
    oscillator.disconnect();
    gain.disconnect();
  };
  oscillator.start(start);
  oscillator.stop(end + stopAfterEnd);
}

function play(voices: readonly Voice[], resume = false): void {
  if (!enabled) return;
  const ctx = audio();
  if (ctx === null) return;
  try {
    if (resume) resumeContext(ctx);
    for (const voice of voices) playVoice(ctx, voice);
  } catch (error) {
    console.warn('[console-sounds] sound failed:', error);
  }
}

const ms = (value: number): number => value / 1000;
const tone = (f0: number, f1: number, duration: number, peak: number, wave: OscillatorType) => ({
  f0,
  f1,
  duration: ms(duration),
  peak,
  wave,
});

export const soundVoices = {
  move: [tone(880, 880, 35, 0.12, 'sine')],
  select: [tone(660, 990, 90, 0.2, 'sine')],
  back: [tone(660, 440, 90, 0.2, 'sine')],
  refusal: [tone(160, 140, 60, 0.15, 'triangle')],
  error: [tone(220, 180, 140, 0.2, 'triangle')],
  tab: [tone(740, 1040, 60, 0.14, 'sine')],
  open: [tone(520, 780, 110, 0.15, 'sine')],
  close: [tone(780, 520, 110, 0.15, 'sine')],
  notify: [
    tone(990, 1320, 80, 0.15, 'sine'),
    { ...tone(1320, 1320, 90, 0.12, 'sine'), delay: ms(90) },
  ],
  tick: [tone(1200, 1200, 30, 0.12, 'square')],
} satisfies Record<string, Voice[]>;

export type ConsoleSound = keyof typeof soundVoices;

function bootChimeVoices(): Voice[] {
  const notes = [523.25, 587.33, 659.25, 783.99, 880, 1046.5];
  const chord = [261.63, 523.25, 659.25, 783.99];
  return [
    { ...tone(110, 220, 600, 0.1, 'triangle'), attack: ms(250) },
    ...notes.map((f, i) => ({
      ...tone(f, f, 220, 0.09, 'sine'),
      attack: ms(6),
      delay: ms(250 + 110 * i),
    })),
    { ...tone(300, 1400, 380, 0.06, 'triangle'), attack: ms(30), delay: ms(1000) },
    ...chord.map((f) => ({
      ...tone(f, f, 1300, 0.07, 'sine'),
      attack: ms(40),
      delay: ms(1550),
    })),
    { ...tone(2093, 2093, 1000, 0.025, 'sine'), attack: ms(60), delay: ms(1600) },
  ];
}

export function playSound(sound: ConsoleSound): void {
  play(soundVoices[sound]);
}

// The console intro; it resumes the context itself.
export function playBootChime(): void {
  play(bootChimeVoices(), true);
}

export function playMove(): void {
  playSound('move');
}
export function playSelect(): void {
  playSound('select');
}
export function playBack(): void {
  playSound('back');
}
export function playRefusal(): void {
  playSound('refusal');
}
export function playError(): void {
  playSound('error');
}
export function playTab(): void {
  playSound('tab');
}
export function playOpen(): void {
  playSound('open');
}
export function playClose(): void {
  playSound('close');
}
export function playNotify(): void {
  playSound('notify');
}
export function playTick(): void {
  playSound('tick');
}
