// Crash reports and traces of the page. A report carries only the store state known to hold
// nothing personal: the flags, counts and modes listed below. Everything else (drafts,
// messages, names, addresses, paths, tokens, and any store or key added later) stays out.
// The reporting library is loaded once the first screen is up; what fails before waits for it.
import type { PiniaPluginContext } from 'pinia';
import type { App } from 'vue';
import {
  reportableBreadcrumb,
  reportableErrorEvent,
  reportableTransactionEvent,
} from './crash-report-scrub';

type ReportingLibrary = typeof import('./crash-reporter-library');
type StorePlugin = (context: PiniaPluginContext) => void;

// flag: a boolean; number: a number or null; mode: one of the program's own short words;
// count: how many entries a list or record holds.
type Reportable = 'flag' | 'number' | 'mode' | 'count';

const reportable: Record<string, Record<string, Reportable>> = {
  appState: { activeMenu: 'mode', isBooted: 'flag', installationManifest: 'count' },
  locale: { locale: 'mode', ready: 'flag' },
  colorScheme: { scheme: 'mode', ready: 'flag' },
  consoleMode: { active: 'flag', displayMode: 'mode', suspended: 'flag', ready: 'flag' },
  maintenanceMode: { isMaintenanceActive: 'flag', isChecking: 'flag', hasFetchedOnce: 'flag' },
  chatDock: { sessions: 'count' },
  nakamaState: {
    reconnecting: 'flag',
    socketGeneration: 'number',
    friends: 'count',
    friendsLoading: 'flag',
  },
  onlineMatch: {
    hasLeftMatch: 'flag',
    waitForEnd: 'flag',
    countdownSeconds: 'number',
    durationSecondsLeft: 'number',
    gameReadySecondsLeft: 'number',
    liveRanking: 'count',
  },
  installSession: { open: 'flag' },
};

const modePattern = /^[a-z][a-z0-9_-]{0,31}$/i;

function reportedValue(kind: Reportable, value: unknown): unknown {
  if (kind === 'flag') return typeof value === 'boolean' ? value : undefined;
  if (kind === 'number') {
    return value === null || (typeof value === 'number' && Number.isFinite(value))
      ? value
      : undefined;
  }
  if (kind === 'mode')
    return typeof value === 'string' && modePattern.test(value) ? value : undefined;
  if (Array.isArray(value)) return value.length;
  return typeof value === 'object' && value !== null ? Object.keys(value).length : undefined;
}

export function reportedKeys(storeId: string): string[] {
  return Object.keys(reportable[storeId] ?? {});
}

// The listed keys of one store's state, in their reportable form.
export function reportableState(storeId: string, state: unknown): Record<string, unknown> {
  const kept: Record<string, unknown> = {};
  const allowed = reportable[storeId];
  if (allowed === undefined || typeof state !== 'object' || state === null) return kept;
  for (const [key, kind] of Object.entries(allowed)) {
    const value = reportedValue(kind, (state as Record<string, unknown>)[key]);
    if (value !== undefined) kept[key] = value;
  }
  return kept;
}

export function reportableStates(states: Record<string, unknown>): Record<string, unknown> {
  const kept: Record<string, unknown> = {};
  for (const [storeId, state] of Object.entries(states)) {
    if (!(storeId in reportable)) continue;
    kept[storeId] = reportableState(storeId, state);
  }
  return kept;
}

let library: ReportingLibrary | null = null;
let storePlugin: StorePlugin | null = null;
const storesWaiting: PiniaPluginContext[] = [];
const faultsWaiting: unknown[] = [];
let stopHolding = (): void => undefined;

export function crashReporterPiniaPlugin(): StorePlugin {
  return (context) => {
    if (storePlugin === null) storesWaiting.push(context);
    else storePlugin(context);
  };
}

// Until the library is there, the page's uncaught faults and the components' errors are kept
// for it; the components' errors are still written to the console as Vue does.
export function holdEarlyFaults(app: App, dsn: string = __BUILD_SETTINGS__.crashReportDsn): void {
  if (dsn === '' || library !== null) return;
  const onError = (event: ErrorEvent): void =>
    void faultsWaiting.push(event.error ?? event.message);
  const onRejection = (event: PromiseRejectionEvent): void => void faultsWaiting.push(event.reason);
  const previousHandler = app.config.errorHandler;
  app.config.errorHandler = (error) => {
    faultsWaiting.push(error);
    console.error(error);
  };
  window.addEventListener('error', onError);
  window.addEventListener('unhandledrejection', onRejection);
  stopHolding = () => {
    if (previousHandler === undefined) delete app.config.errorHandler;
    else app.config.errorHandler = previousHandler;
    window.removeEventListener('error', onError);
    window.removeEventListener('unhandledrejection', onRejection);
    stopHolding = () => undefined;
  };
}

export async function startCrashReporter(
  app: App,
  dsn: string = __BUILD_SETTINGS__.crashReportDsn,
): Promise<void> {
  if (dsn === '' || library !== null) return;
  const loaded = await import('./crash-reporter-library');
  stopHolding();
  loaded.init({
    app,
    dsn,
    release: '3.0.2',
    environment: 'production',
    tracesSampleRate: 0.1,
    traceLifecycle: 'static',
    integrations: [loaded.browserTracingIntegration()],
    // Props hold names and ids; the rest of the event is cut to what may leave the machine.
    attachProps: false,
    // Nor the sender's address (the service would infer it), headers, cookies or queries.
    dataCollection: {
      userInfo: false,
      cookies: false,
      httpHeaders: false,
      httpBodies: [],
      urlQueryParams: false,
      graphQL: { document: false, variables: false },
      stackFrameVariables: false,
    },
    beforeBreadcrumb: reportableBreadcrumb,
    beforeSend: reportableErrorEvent,
    // The trace lifecycle above is the static one, where this still applies.
    // eslint-disable-next-line @typescript-eslint/no-deprecated
    beforeSendTransaction: reportableTransactionEvent,
  });
  library = loaded;
  storePlugin = loaded.createSentryPiniaPlugin({
    attachPiniaState: true,
    addBreadcrumbs: true,
    stateTransformer: (states: Record<string, unknown>) => reportableStates(states),
  });
  for (const context of storesWaiting.splice(0)) storePlugin(context);
  for (const fault of faultsWaiting.splice(0)) loaded.captureException(fault);
}

export function reportError(error: unknown): void {
  if (library === null) faultsWaiting.push(error);
  else library.captureException(error);
}
