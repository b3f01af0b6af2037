import { invoke } from './bridge';

type MessageKind = 'info' | 'warning' | 'error';

interface MessageOptions {
  title?: string;
  kind?: MessageKind;
}

interface ConfirmOptions extends MessageOptions {
  okLabel?: string;
  cancelLabel?: string;
}

interface FileFilter {
  name: string;
  extensions: string[];
}

// The choosers' button words and the language of their own words: the page's, not the
// process's.
interface ChooserLabels {
  acceptLabel?: string;
  cancelLabel?: string;
  language?: string;
}

export interface OpenOptions extends ChooserLabels {
  title?: string;
  defaultPath?: string;
  directory?: boolean;
  filters?: FileFilter[];
}

export interface SaveOptions extends ChooserLabels {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export async function message(text: string, options: MessageOptions = {}): Promise<void> {
  await invoke<boolean>('plugin:dialog|message', { message: text, ...options });
}

// True when the OK button was chosen.
export function confirm(text: string, options: ConfirmOptions = {}): Promise<boolean> {
  return invoke<boolean>('plugin:dialog|message', {
    message: text,
    ...options,
    okLabel: options.okLabel ?? 'Ok',
    cancelLabel: options.cancelLabel ?? 'Cancel',
  });
}

export function open(options: OpenOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|open', { ...options });
}

export function save(options: SaveOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { ...options });
}
