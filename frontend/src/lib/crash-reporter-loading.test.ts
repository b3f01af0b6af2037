import { createPinia, defineStore, setActivePinia } from 'pinia';
import { createApp } from 'vue';
import { beforeEach, describe, expect, it, vi } from 'vitest';

// The reporting library as the page would load it: its evaluation and every call are recorded.
const sdk = vi.hoisted(() => ({
  loaded: false,
  inits: [] as unknown[],
  captured: [] as unknown[],
  storesSeen: [] as string[],
}));

vi.mock('@sentry/vue', () => {
  sdk.loaded = true;
  return {
    init: (options: unknown) => sdk.inits.push(options),
    captureException: (error: unknown) => sdk.captured.push(error),
    browserTracingIntegration: () => ({ name: 'BrowserTracing' }),
    createSentryPiniaPlugin:
      () =>
      ({ store }: { store: { $id: string } }) =>
        sdk.storesSeen.push(store.$id),
  };
});

// A root that draws nothing.
const emptyRoot = (): null => null;
const dsn = 'https://0123456789abcdef0123456789abcdef@127.0.0.1:9/4';

describe('the crash reporter', () => {
  beforeEach(() => {
    vi.resetModules();
    Object.assign(sdk, { loaded: false, inits: [], captured: [], storesSeen: [] });
  });

  it('leaves the reporting library out of the start and loads it once asked to', async () => {
    const reporter = await import('./crash-reporter');
    const app = createApp(emptyRoot);
    const pinia = createPinia();
    pinia.use(reporter.crashReporterPiniaPlugin());
    app.use(pinia);
    expect(sdk.loaded).toBe(false);

    await reporter.startCrashReporter(app, dsn);
    expect(sdk.loaded).toBe(true);
    expect(sdk.inits).toHaveLength(1);
  });

  it('reports what failed before the library was there, and the stores made before it', async () => {
    const reporter = await import('./crash-reporter');
    const app = createApp(emptyRoot);
    const pinia = createPinia();
    pinia.use(reporter.crashReporterPiniaPlugin());
    app.use(pinia);
    setActivePinia(pinia);
    defineStore('early', { state: () => ({ ready: false }) })();
    const early = new Error('the locale could not be read');
    reporter.reportError(early);

    await reporter.startCrashReporter(app, dsn);
    defineStore('late', { state: () => ({ ready: true }) })();
    const late = new Error('a later fault');
    reporter.reportError(late);

    expect(sdk.captured).toEqual([early, late]);
    expect(sdk.storesSeen).toEqual(['early', 'late']);
  });

  it('keeps the faults of components that failed before the library was there', async () => {
    const reporter = await import('./crash-reporter');
    const fault = new Error('a component failed');
    const app = createApp(() => {
      throw fault;
    });
    reporter.holdEarlyFaults(app);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    app.mount(document.createElement('div'));
    expect(sdk.captured).toEqual([]);

    await reporter.startCrashReporter(app, dsn);
    expect(sdk.captured).toEqual([fault]);
  });

  it('loads nothing and reports nothing without an address', async () => {
    const reporter = await import('./crash-reporter');
    reporter.reportError(new Error('nowhere to send it'));
    await reporter.startCrashReporter(createApp(emptyRoot), '');
    expect(sdk.loaded).toBe(false);
  });
});
