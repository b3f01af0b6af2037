// The window's first show as the page's start makes it: each case imports the modules afresh,
// as a new document does, with the entries the shell handed over.
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeStoreShim } from '../test/fake-store-shim';

let calls: string[];

function windowCall(cmd: string, args: Record<string, unknown> | undefined): string {
  const op = cmd.slice('plugin:window|'.length);
  return 'value' in (args ?? {}) ? `${op}=${String(args?.['value'])}` : op;
}

// Imports the first show as the document's start does; entries null: none handed over.
async function startDocument(entries: Record<string, unknown> | null) {
  calls = [];
  const shim = createFakeStoreShim(entries ?? {}, (cmd, args) => {
    if (cmd.startsWith('plugin:window|')) calls.push(windowCall(cmd, args));
    return Promise.resolve(null);
  });
  const startStore = entries === null ? null : { path: 'app.json', entries };
  vi.stubGlobal('__TAVRIX__', Object.assign(shim, { startStore }));
  vi.resetModules();
  const firstShow = await import('./first-show');
  const { useConsoleMode } = await import('./console-mode');
  setActivePinia(createPinia());
  return { ...firstShow, consoleMode: useConsoleMode() };
}

const marks = () => ({
  dark: document.body.classList.contains('dark'),
  console: document.body.classList.contains('console-mode'),
});

beforeEach(() => {
  document.documentElement.className = '';
  document.body.className = '';
  document.documentElement.style.colorScheme = '';
});

describe('the first show', () => {
  it.each([
    {
      stored: {},
      shown: ['set_fullscreen=false', 'set_decorations=false', 'show'],
      marks: { dark: true, console: false },
    },
    {
      stored: { colorScheme: 'light' },
      shown: ['set_fullscreen=false', 'set_decorations=false', 'show'],
      marks: { dark: false, console: false },
    },
    {
      stored: { consoleMode: true },
      shown: ['set_fullscreen=true', 'set_decorations=false', 'show'],
      marks: { dark: true, console: true },
    },
    {
      stored: { consoleMode: true, consoleDisplayMode: 'windowed' },
      shown: ['set_fullscreen=false', 'set_decorations=true', 'show'],
      marks: { dark: true, console: true },
    },
  ])('presents the window as $stored says, then shows it', async ({ stored, shown, marks: m }) => {
    const { shownAtStart } = await startDocument(stored);
    expect(calls).toEqual(shown);
    expect(marks()).toEqual(m);
    expect(shownAtStart()).toBe(true);
  });

  it('leaves the window calls to console mode once they are made', async () => {
    const { consoleMode } = await startDocument({ consoleMode: true });
    await consoleMode.init();
    expect(consoleMode.ready).toBe(true);
    expect(calls).toEqual(['set_fullscreen=true', 'set_decorations=false', 'show']);
    await consoleMode.setDisplayMode('windowed');
    expect(calls.slice(3)).toEqual(['set_fullscreen=false', 'set_decorations=true']);
  });

  it('shows nothing where the stored values are a store read away', async () => {
    const { shownAtStart, consoleMode } = await startDocument(null);
    expect(calls).toEqual([]);
    expect(shownAtStart()).toBe(false);
    await consoleMode.init();
    expect(calls).toEqual(['set_fullscreen=false', 'set_decorations=false']);
  });
});
