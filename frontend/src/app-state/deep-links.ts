// Deep links over the router and appState: links from the program's start and from
// later starts go through one dispatcher.
import { watch } from 'vue';
import type { Router } from 'vue-router';
import { getCurrent, onNewUrls } from '../native/deep-link';
import { createDeepLinkDispatcher, type DeepLinkDispatcher } from '../lib/deep-links';
import type { useAppState } from './app-state';

let installed: DeepLinkDispatcher | null = null;

// The dispatcher of this page, once installed (the registration flow listens on it).
export function deepLinkDispatcher(): DeepLinkDispatcher | null {
  return installed;
}

export async function installDeepLinks(
  router: Router,
  appState: ReturnType<typeof useAppState>,
): Promise<DeepLinkDispatcher> {
  const dispatcher = createDeepLinkDispatcher({
    isReady: () => appState.isBooted && appState.userProfile !== null,
    setActiveMenu: (menu) => {
      appState.activeMenu = menu;
    },
    navigate: (route) => router.push(route),
  });
  installed = dispatcher;
  watch(
    () => [appState.isBooted, appState.userProfile],
    () => {
      dispatcher.flush();
    },
  );
  try {
    await onNewUrls((urls) => {
      for (const url of urls) dispatcher.dispatch(url);
    });
    for (const url of (await getCurrent()) ?? []) dispatcher.dispatch(url);
  } catch (error) {
    console.warn('[deep-link] handler not installed', error);
  }
  return dispatcher;
}
