// A shell whose media folder is empty: every picture asked of the media cache is downloaded,
// and the addresses downloaded are kept in order.
import { vi } from 'vitest';
import { createFakeShim } from '../native/fake-shim';

export function stubEmptyMediaShell(): string[] {
  const downloads: string[] = [];
  vi.stubGlobal(
    '__TAVRIX__',
    createFakeShim((cmd, args) => {
      const a = args ?? {};
      if (cmd === 'plugin:path|resolve_directory') return Promise.resolve('/local');
      if (cmd === 'plugin:path|join') return Promise.resolve((a['paths'] as string[]).join('/'));
      if (cmd === 'plugin:upload|download') downloads.push(String(a['url']));
      return Promise.resolve(cmd === 'plugin:fs|exists' ? false : null);
    }),
  );
  return downloads;
}
