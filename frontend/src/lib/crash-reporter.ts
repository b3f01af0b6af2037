// Crash reports and traces of the page. The state attached to reports leaves out
// credentials and the game server's session and upload tokens.
import * as Sentry from '@sentry/vue';
import type { App } from 'vue';

const secretKeyPattern = /token|secret|password|apikey|api_key|nonce|credential|session/i;

// A deep copy without the keys that hold secrets, at any depth.
export function redactState(value: unknown, seen = new WeakSet()): unknown {
  if (typeof value !== 'object' || value === null) return value;
  if (seen.has(value)) return '[cycle]';
  seen.add(value);
  if (Array.isArray(value)) return value.map((item) => redactState(item, seen));
  const copy: Record<string, unknown> = {};
  for (const [key, item] of Object.entries(value as Record<string, unknown>)) {
    if (secretKeyPattern.test(key)) continue;
    copy[key] = redactState(item, seen);
  }
  return copy;
}

export function crashReporterPiniaPlugin() {
  return Sentry.createSentryPiniaPlugin({
    attachPiniaState: true,
    addBreadcrumbs: true,
    stateTransformer: (state: Record<string, unknown>) => redactState(state),
  });
}

export function startCrashReporter(
  app: App,
  dsn: string = __BUILD_SETTINGS__.crashReportDsn,
): void {
  if (dsn === '') return;
  Sentry.init({
    app,
    dsn,
    release: '3.0.2',
    environment: 'production',
    tracesSampleRate: 0.1,
    traceLifecycle: 'static',
    integrations: [Sentry.browserTracingIntegration()],
  });
}

export function reportError(error: unknown): void {
  Sentry.captureException(error);
}
