// First of all: it shows the window while the rest of the page's modules are run.
import { shownAtStart } from './app-state/first-show';
import './style.css';
import { VueQueryPlugin } from '@tanstack/vue-query';
import { createPinia, type Pinia } from 'pinia';
import { createApp } from 'vue';
import App from './App.vue';
import { loadApiKeyWithMigration } from './api/credentials';
import { endStartConfig } from './app-state/app-config';
import { queryClient } from './api/query-client';
import { installDeepLinks } from './app-state/deep-links';
import { currentLocaleCode, i18n, loadCatalogue } from './i18n';
import { useConsolePreferences } from './console-kit/core';
import { useConsoleMode } from './app-state/console-mode';
import {
  crashReporterPiniaPlugin,
  holdEarlyFaults,
  reportError,
  startCrashReporter,
} from './lib/crash-reporter';
import { hasBridge } from './native/bridge';
import { attachConsole } from './native/log';
import { showCurrentWindow } from './native/window';
import { afterNextPaint } from './ui/next-paint';
import { createAppRouter } from './router';
import { useAppState } from './app-state/app-state';
import { useColorScheme } from './app-state/color-scheme';
import { useLocale } from './app-state/locale';

// A preference that cannot be read keeps its default; the page still starts.
function reportFailedSteps(results: PromiseSettledResult<unknown>[]): void {
  for (const result of results) {
    if (result.status === 'rejected') console.error('[app] start step failed', result.reason);
  }
}

// The window shows once the page knows how it is presented (its colours, console mode's
// window calls on their way): until the app is mounted it shows the page's background. The
// first show has shown it already where the stored values were at hand.
async function showPresentedWindow(pinia: Pinia): Promise<void> {
  reportFailedSteps(
    await Promise.allSettled([useColorScheme(pinia).init(), useConsoleMode(pinia).start()]),
  );
  if (!shownAtStart()) showCurrentWindow().catch(() => undefined);
}

async function start(): Promise<void> {
  // Outside the program (vite dev in a browser) there is no shell to talk to.
  const inProgram = hasBridge();
  if (inProgram) attachConsole();

  const app = createApp(App);
  const pinia = createPinia();
  pinia.use(crashReporterPiniaPlugin());
  app.use(pinia);
  holdEarlyFaults(app);
  if (inProgram) await showPresentedWindow(pinia);
  app.use(i18n);
  const router = createAppRouter(pinia);
  app.use(router);
  app.use(VueQueryPlugin, { queryClient });

  if (inProgram) {
    reportFailedSteps(
      await Promise.allSettled([
        useLocale(pinia).init(),
        useConsolePreferences(pinia).init(),
        loadApiKeyWithMigration().catch((error: unknown) => {
          reportError(error);
        }),
      ]),
    );
    // Later reads go to the store itself.
    endStartConfig();
  }
  // The texts of the language in use where no stored one was applied (outside the program, or
  // a preference that could not be read); at once when they are in already.
  await loadCatalogue(currentLocaleCode()).catch((error: unknown) => {
    console.error('[app] texts failed to load', error);
  });

  app.mount('#app');
  void router
    .isReady()
    .catch(() => undefined)
    // Once the first screen has had a frame, or after a second for a window that gets none.
    .then(() => afterNextPaint(1000))
    .then(() => startCrashReporter(app))
    .catch((error: unknown) => {
      console.error('[app] crash reporter failed', error);
    });

  if (!inProgram) return;
  await installDeepLinks(router, useAppState(pinia));
}

start().catch((error: unknown) => {
  console.error('[app] start failed', error);
});
