// What each console action does on the current page or dialog, and the hints it shows.
import { defineStore } from 'pinia';
import { computed, inject, onMounted, onUnmounted, shallowRef } from 'vue';
import type { ConsoleAction } from './actions';
import { consoleScopeKey, nextConsoleId, orphanScope, useConsoleFocus } from './focus';

export interface ConsoleActionSpec {
  label?: string | null;
  handler?: (() => void) | null;
  visible?: boolean;
}

export type ConsoleActionMap = Partial<Record<ConsoleAction, ConsoleActionSpec | null>>;
export type ConsoleActionSource = ConsoleActionMap | (() => ConsoleActionMap);

interface ConsoleActionEntry {
  uid: string;
  scopeId: string;
  actions: ConsoleActionSource;
}

export interface ConsoleHint {
  action: ConsoleAction;
  label: string;
}

// The order of the hint bar; the other actions never show as hints.
export const hintOrder: readonly ConsoleAction[] = [
  'tabPrev',
  'pagePrev',
  'view',
  'y',
  'x',
  'confirm',
  'back',
];

function present(spec: ConsoleActionSpec | null | undefined): spec is ConsoleActionSpec {
  if (spec === null || spec === undefined || spec.visible === false) return false;
  return (spec.label ?? null) !== null || (spec.handler ?? null) !== null;
}

// The actions of one scope: later entries replace what earlier ones give, action by action.
export function mergeActions(sources: readonly ConsoleActionSource[]): ConsoleActionMap {
  const merged: ConsoleActionMap = {};
  for (const source of sources) {
    const actions = typeof source === 'function' ? source() : source;
    for (const [name, spec] of Object.entries(actions) as [ConsoleAction, ConsoleActionSpec][]) {
      if (present(spec)) merged[name] = spec;
    }
  }
  return merged;
}

export function hintsOf(actions: ConsoleActionMap): ConsoleHint[] {
  return hintOrder.flatMap((action) => {
    const label = actions[action]?.label ?? null;
    return label === null || label === '' ? [] : [{ action, label }];
  });
}

export const useConsoleActionRegistry = defineStore('consoleActionRegistry', () => {
  const entries = shallowRef<ConsoleActionEntry[]>([]);
  const focus = useConsoleFocus();

  const topActions = computed(() => {
    const scope = focus.topScope?.id ?? null;
    if (scope === null) return {};
    return mergeActions(
      entries.value.filter((entry) => entry.scopeId === scope).map((entry) => entry.actions),
    );
  });

  const hints = computed(() => hintsOf(topActions.value));

  function add(entry: ConsoleActionEntry): void {
    entries.value = [...entries.value.filter((e) => e.uid !== entry.uid), entry];
  }

  function remove(uid: string): void {
    entries.value = entries.value.filter((entry) => entry.uid !== uid);
  }

  function dispatch(action: ConsoleAction): boolean {
    const handler = topActions.value[action]?.handler ?? null;
    if (handler === null) return false;
    handler();
    return true;
  }

  function has(action: ConsoleAction): boolean {
    return topActions.value[action] !== undefined;
  }

  return { entries, hints, add, remove, dispatch, has };
});

// Registers actions for the component's lifetime, in the given scope or the nearest page or
// modal's.
export function useConsoleActions(actions: ConsoleActionSource, scopeId?: string): void {
  const registry = useConsoleActionRegistry();
  const provided = inject(consoleScopeKey, orphanScope);
  const uid = nextConsoleId('a');
  onMounted(() => {
    registry.add({ uid, scopeId: scopeId ?? provided, actions });
  });
  onUnmounted(() => {
    registry.remove(uid);
  });
}
