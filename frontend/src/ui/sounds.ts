// The console's interface sounds, synthesised with Web Audio: one oscillator and one gain per
// voice, torn down when the voice ends. The context runs only while a voice sounds: a running
// one keeps the audio threads busy at rest. No sound call ever throws into input handling.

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
// Voices started and not yet ended, on the current context.
let sounding = 0;
// The state last asked of the context: its own state says so only once the change is done.
let asked: 'running' | 'suspended' | null = null;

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
  sounding = 0;
  asked = null;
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

function resumeContext(ctx: AudioContext): Promise<void> | null {
  if (asked === 'running' || (asked === null && ctx.state !== 'suspended')) return null;
  asked = 'running';
  return ctx.resume().catch(() => {
    // Refused (no gesture yet): a later call may ask again.
    if (asked === 'running') asked = null;
  });
}

function suspendWhenIdle(ctx: AudioContext): void {
  if (ctx !== context || sounding > 0 || asked === 'suspended') return;
  if (asked === null && ctx.state !== 'running') return;
  asked = 'suspended';
  try {
    ctx.suspend().catch(() => undefined);
  } catch {
    // A closed context makes no sound either.
  }
}

// A user gesture lets the context start; it goes back to rest unless a voice sounds.
export function resumeAudio(): void {
  const ctx = context;
  if (ctx === null) return;
  try {
    void resumeContext(ctx)?.then(() => {
      suspendWhenIdle(ctx);
    });
  } catch {
    // A closed context stays silent.
  }
}

function voiceEnded(ctx: AudioContext): void {
  if (ctx !== context) return;
  sounding = Math.max(0, sounding - 1);
  suspendWhenIdle(ctx);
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
    voiceEnded(ctx);
  };
  oscillator.start(start);
  oscillator.stop(end + stopAfterEnd);
  sounding += 1;
}

function play(voices: readonly Voice[]): void {
  if (!enabled) return;
  const ctx = audio();
  if (ctx === null) return;
  try {
    void resumeContext(ctx);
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

export function playBootChime(): void {
  play(bootChimeVoices());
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
