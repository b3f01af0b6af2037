// Whether a navigation is under way: from the first guard until the route, with its lazily
// loaded view, is shown, or the navigation ends otherwise. The shells show a spinner over the
// page while it lasts.
import { onBeforeUnmount, readonly, ref, type Ref } from 'vue';
import type { RouteLocationNormalized, Router } from 'vue-router';

export function usePendingNavigation(router: Router): Readonly<Ref<boolean>> {
  const pending = ref(false);
  // Only the newest navigation's end counts: an overtaken one ends, cancelled, while the
  // newer page still loads.
  let newest: RouteLocationNormalized | null = null;
  const settle = (to: RouteLocationNormalized | undefined) => {
    if (to !== undefined && to !== newest) return;
    newest = null;
    pending.value = false;
  };
  const stops = [
    router.beforeEach((to) => {
      newest = to;
      pending.value = true;
    }),
    router.afterEach((to) => {
      settle(to);
    }),
    router.onError((_error, to) => {
      settle(to);
    }),
  ];
  onBeforeUnmount(() => {
    for (const stop of stops) stop();
  });
  return readonly(pending);
}
