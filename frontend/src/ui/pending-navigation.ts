// Whether a navigation is under way: from the first guard until the route, with its lazily
// loaded view, is shown, or the navigation ends otherwise. The shells show a spinner over the
// page while it lasts.
import { onBeforeUnmount, readonly, ref, type Ref } from 'vue';
import type { Router } from 'vue-router';

export function usePendingNavigation(router: Router): Readonly<Ref<boolean>> {
  const pending = ref(false);
  const stops = [
    router.beforeEach(() => {
      pending.value = true;
    }),
    router.afterEach(() => {
      pending.value = false;
    }),
    router.onError(() => {
      pending.value = false;
    }),
  ];
  onBeforeUnmount(() => {
    for (const stop of stops) stop();
  });
  return readonly(pending);
}
