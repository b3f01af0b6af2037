import {
  createRouter,
  createWebHistory,
  type RouteLocationNormalized,
  type RouterHistory,
} from 'vue-router';
import type { Pinia } from 'pinia';
import { watch } from 'vue';
import { useAppState } from '../app-state/app-state';
import { useConsoleMode } from '../app-state/console-mode';
import {
  consoleActionAfter,
  decideNavigation,
  twinOnConsoleChange,
  type GuardTarget,
} from './guards';
import { routes } from './routes';

function guardTarget(to: RouteLocationNormalized): GuardTarget {
  return {
    name: typeof to.name === 'string' ? to.name : null,
    params: to.params,
    query: to.query,
    matched: to.matched.map((record) => (typeof record.name === 'string' ? record.name : '')),
    isPlayer: to.matched.some((record) => record.meta.isPlayer === true),
    inConsoleTree: to.matched.some((record) => record.meta.consoleTree === true),
  };
}

export function createAppRouter(pinia: Pinia, history: RouterHistory = createWebHistory()) {
  const router = createRouter({ history, routes });
  const appState = useAppState(pinia);
  const consoleMode = useConsoleMode(pinia);

  router.beforeEach((to) => {
    const decision = decideNavigation(guardTarget(to), {
      isBooted: appState.isBooted,
      consoleActive: consoleMode.effectiveActive,
    });
    return decision.proceed ? true : decision.redirect;
  });

  router.afterEach((to, _from, failure) => {
    if (failure) return;
    const action = consoleActionAfter(guardTarget(to), consoleMode.active, consoleMode.suspended);
    if (action === 'suspend') consoleMode.suspend();
    else if (action === 'resume') consoleMode.resume();
  });

  watch(
    () => consoleMode.effectiveActive,
    (active) => {
      const next = twinOnConsoleChange(guardTarget(router.currentRoute.value), active);
      if (next !== null) router.replace(next).catch(() => undefined);
    },
  );

  return router;
}
