// Toasts of the online features, spoken and with a short sound; an interface (the console) can take
// them over with its own handler.
import { toast as sonner } from 'vue-sonner';
import { t } from '../i18n';
import { announce } from '../ui/live-region';

export type ToastKind = 'success' | 'error' | 'info' | 'warning';

interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface ToastOptions {
  action?: ToastAction;
}

type ToastHandler = (kind: ToastKind, text: string, options: ToastOptions) => void;

let handler: ToastHandler | null = null;

export function setToastHandler(next: ToastHandler | null): void {
  handler = next;
}

// A 120 ms two-tone chime as a WAV file.
function chimeDataUrl(): string {
  const rate = 22050;
  const samples = Math.floor(rate * 0.12);
  const bytes = new Uint8Array(44 + samples * 2);
  const view = new DataView(bytes.buffer);
  const ascii = (offset: number, text: string) => {
    for (let i = 0; i < text.length; i += 1) view.setUint8(offset + i, text.charCodeAt(i));
  };
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + samples * 2, true);
  ascii(8, 'WAVEfmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  ascii(36, 'data');
  view.setUint32(40, samples * 2, true);
  for (let i = 0; i < samples; i += 1) {
    const frequency = i < samples / 2 ? 880 : 1320;
    const fade = 1 - i / samples;
    const value = Math.sin((2 * Math.PI * frequency * i) / rate) * 0.3 * fade;
    view.setInt16(44 + i * 2, Math.round(value * 32767), true);
  }
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return `data:audio/wav;base64,${btoa(binary)}`;
}

let chimeSource: string | null = null;
let audio: HTMLAudioElement | null = null;

// Playback may be refused (no audio output, no user gesture yet); that is fine. A refused
// chime lets go of its source before it loads, so that the media player and the media stack
// behind it are made only for a chime that sounds.
export function playNotificationSound(): void {
  try {
    if (typeof Audio === 'undefined') return;
    const chime = audio ?? new Audio();
    audio = chime;
    if (chime.getAttribute('src') === null) {
      chimeSource ??= chimeDataUrl();
      chime.src = chimeSource;
    }
    chime.currentTime = 0;
    const played = chime.play() as Promise<void> | undefined;
    played?.catch(() => {
      if (!chime.paused) return;
      chime.removeAttribute('src');
      chime.load();
    });
  } catch {
    // No sound, nothing else lost.
  }
}

function show(kind: ToastKind, text: string, options: ToastOptions = {}): void {
  if (handler !== null) {
    handler(kind, text, options);
    return;
  }
  const action = options.action;
  sonner[kind](text, action ? { action: { label: action.label, onClick: action.onClick } } : {});
  // A toast with an action says how to reach it.
  const spoken = action ? t('liveRegion.toastAction', { text, action: action.label }) : text;
  announce(spoken, kind === 'error' ? 'assertive' : 'polite');
  playNotificationSound();
}

export const toast = {
  success: (text: string) => {
    show('success', text);
  },
  error: (text: string) => {
    show('error', text);
  },
  info: (text: string, options: ToastOptions = {}) => {
    show('info', text, options);
  },
  warning: (text: string) => {
    show('warning', text);
  },
};
