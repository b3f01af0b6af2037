import { invoke } from './bridge';

export function hostname(): Promise<string | null> {
  return invoke<string | null>('plugin:os|hostname');
}
