// The scope of a console page: its focus zones and actions belong to it, and the focus
// memory of its zones is kept under the route's path.
import { onMounted, onUnmounted, provide, watch, type Ref } from 'vue';
import { useRoute } from 'vue-router';
import { useConsoleActions, type ConsoleActionSource } from './action-registry';
import { consoleScopeKey, nextConsoleId, useConsoleFocus } from './focus';

interface ConsolePageOptions {
  actions?: ConsoleActionSource;
  preferredZone?: Ref<string | null> | string | null;
}

export function useConsolePage(options: ConsolePageOptions = {}): string {
  const focus = useConsoleFocus();
  const route = useRoute();
  const scopeId = nextConsoleId('page');
  provide(consoleScopeKey, scopeId);
  if (options.actions !== undefined) useConsoleActions(options.actions, scopeId);
  const preferred = options.preferredZone ?? null;
  const preferredName = (): string | null =>
    typeof preferred === 'string' || preferred === null ? preferred : preferred.value;

  onMounted(() => {
    focus.setPageScope(scopeId, route.path, preferredName());
  });
  onUnmounted(() => {
    focus.clearPageScope(scopeId);
  });
  if (typeof preferred === 'object' && preferred !== null) {
    watch(preferred, (zone) => {
      focus.setPreferredZone(scopeId, zone);
    });
  }
  return scopeId;
}
