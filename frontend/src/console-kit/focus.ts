// The console focus engine: zones and items registered by components, one page scope and a
// stack of modal scopes, the per-page memory of each zone's last item, and the fallback over
// plain focusable elements.
import { defineStore } from 'pinia';
import { computed, nextTick, ref, shallowRef, type InjectionKey } from 'vue';
import type { ConsoleDirection } from './actions';
import {
  computeMove,
  enteringItem,
  fallbackTarget,
  initialZone,
  jumpTarget,
  type Rect,
  type ZoneDescriptor,
  type ZoneEnter,
  type ZoneKind,
} from './focus-geometry';
import { playMove, playRefusal, playSelect } from '../ui/sounds';

export const consoleScopeKey: InjectionKey<string> = Symbol('console-scope');
export const consoleZoneKey: InjectionKey<string> = Symbol('console-zone');
export const orphanScope = 'orphan';

let counter = 0;
// Every id of the console's focus and actions comes from one counter.
export function nextConsoleId(prefix: string): string {
  counter += 1;
  return `${prefix}${String(counter)}`;
}

interface FocusItem {
  uid: string;
  element: () => HTMLElement | null;
  disabled: () => boolean;
  preferred?: () => boolean;
  activate?: () => void;
}

interface FocusZone {
  uid: string;
  name: string;
  scopeId: string;
  kind: ZoneKind;
  columns: () => number;
  wrap: boolean;
  enter: ZoneEnter;
  initial?: () => boolean;
  element: () => HTMLElement | null;
  items: FocusItem[];
}

interface Focus {
  scopeId: string;
  zoneUid: string;
  itemUid: string;
}

interface Scope {
  id: string;
  memoryKey: string;
  preferredZone: string | null;
}

const fallbackSelector =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]';

function rectOf(element: Element): Rect {
  const r = element.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}

// Items in document order, only those whose element exists.
function orderedItems(zone: FocusZone): { item: FocusItem; element: HTMLElement }[] {
  const present = zone.items.flatMap((item) => {
    const element = item.element();
    return element === null ? [] : [{ item, element }];
  });
  return present.sort((a, b) =>
    a.element === b.element
      ? 0
      : a.element.compareDocumentPosition(b.element) & Node.DOCUMENT_POSITION_FOLLOWING
        ? -1
        : 1,
  );
}

function visibleCandidate(element: HTMLElement): boolean {
  if (element.closest('[aria-hidden="true"]') !== null) return false;
  if (element.hidden || element.closest('[hidden]') !== null) return false;
  const r = element.getBoundingClientRect();
  return r.width > 0 && r.height > 0;
}

export const useConsoleFocus = defineStore('consoleFocus', () => {
  const zones = new Map<string, FocusZone>();
  const focused = shallowRef<Focus | null>(null);
  const pageScope = shallowRef<Scope | null>(null);
  const modalStack = ref<Scope[]>([]);
  const memory = new Map<string, Map<string, number>>();
  const saved = new Map<string, Focus>();

  const topScope = computed<Scope | null>(
    () => modalStack.value[modalStack.value.length - 1] ?? pageScope.value,
  );
  const hasModal = computed(() => modalStack.value.length > 0);
  // How many modals opened before this one and are still open: a later one draws above.
  function modalDepth(id: string): number {
    const index = modalStack.value.findIndex((scope) => scope.id === id);
    return index === -1 ? 0 : index;
  }
  const focusedItemUid = computed(() => focused.value?.itemUid ?? null);
  const focusedZoneUid = computed(() => focused.value?.zoneUid ?? null);
  const focusedEl = computed(() => {
    const focus = focused.value;
    if (focus === null) return null;
    return (
      zones
        .get(focus.zoneUid)
        ?.items.find((i) => i.uid === focus.itemUid)
        ?.element() ?? null
    );
  });
  const focusedZoneEl = computed(() => {
    const focus = focused.value;
    return focus === null ? null : (zones.get(focus.zoneUid)?.element() ?? null);
  });

  function scopeById(id: string): Scope | null {
    if (pageScope.value?.id === id) return pageScope.value;
    return modalStack.value.find((scope) => scope.id === id) ?? null;
  }

  function memoryOf(scopeId: string): Map<string, number> {
    const key = scopeById(scopeId)?.memoryKey ?? scopeId;
    let entries = memory.get(key);
    if (entries === undefined) {
      entries = new Map();
      memory.set(key, entries);
    }
    return entries;
  }

  function scopeZones(scopeId: string): FocusZone[] {
    return Array.from(zones.values()).filter((zone) => zone.scopeId === scopeId);
  }

  function describe(zone: FocusZone): { descriptor: ZoneDescriptor; items: FocusItem[] } {
    const ordered = orderedItems(zone);
    const element = zone.element();
    return {
      items: ordered.map((entry) => entry.item),
      descriptor: {
        name: zone.name,
        rect: element === null ? { left: 0, top: 0, width: 0, height: 0 } : rectOf(element),
        items: ordered.map((entry) => ({
          rect: rectOf(entry.element),
          disabled: entry.item.disabled(),
          preferred: entry.item.preferred?.() ?? false,
        })),
        kind: zone.kind,
        columns: zone.columns(),
        wrap: zone.wrap,
        enter: zone.enter,
        initial: zone.initial?.() ?? true,
      },
    };
  }

  function focusItem(zone: FocusZone, item: FocusItem): void {
    focused.value = { scopeId: zone.scopeId, zoneUid: zone.uid, itemUid: item.uid };
    const index = orderedItems(zone).findIndex((entry) => entry.item === item);
    if (index !== -1) memoryOf(zone.scopeId).set(zone.name, index);
    item.element()?.focus({ preventScroll: true });
  }

  // The focus when its zone and item still exist and it lies in the top scope.
  function validFocus(): { zone: FocusZone; item: FocusItem } | null {
    const focus = focused.value;
    const top = topScope.value;
    if (focus === null || top === null || focus.scopeId !== top.id) return null;
    const zone = zones.get(focus.zoneUid);
    const item = zone?.items.find((i) => i.uid === focus.itemUid);
    if (zone === undefined || item === undefined || item.element() === null) return null;
    return { zone, item };
  }

  // anyZone: a move from no focus may land in a zone the first focus avoids.
  function ensureFocus(force = false, anyZone = false): boolean {
    const top = topScope.value;
    if (top === null) return false;
    if (!force) {
      const current = validFocus();
      if (current !== null && !current.item.disabled()) return true;
    }
    const candidates = scopeZones(top.id).map((zone) => ({ zone, ...describe(zone) }));
    const index = initialZone(
      candidates.map((c) => c.descriptor),
      top.preferredZone,
      anyZone,
    );
    const chosen = index === null ? undefined : candidates[index];
    if (chosen === undefined) {
      if (!force) focused.value = null;
      return false;
    }
    const remembered = memoryOf(top.id).get(chosen.zone.name);
    const itemIndex = enteringItem(chosen.descriptor, remembered, null);
    const item = itemIndex === null ? undefined : chosen.items[itemIndex];
    if (item === undefined) {
      if (!force) focused.value = null;
      return false;
    }
    focusItem(chosen.zone, item);
    return true;
  }

  function scheduleEnsure(): void {
    void nextTick(() => {
      ensureFocus();
    });
  }

  function fallbackMove(direction: ConsoleDirection): void {
    const elements = Array.from(document.querySelectorAll<HTMLElement>(fallbackSelector)).filter(
      (element) =>
        (!element.hasAttribute('tabindex') || element.tabIndex !== -1) && visibleCandidate(element),
    );
    const active = document.activeElement;
    const from = elements.findIndex((element) => element === active);
    const origin = elements[from];
    if (origin === undefined) {
      elements[0]?.focus({ preventScroll: true });
      return;
    }
    const others = elements.filter((element) => element !== origin);
    const target = fallbackTarget(others.map(rectOf), rectOf(origin), direction);
    const element = target === null ? undefined : others[target];
    if (element === undefined) {
      playRefusal();
      return;
    }
    element.focus({ preventScroll: true });
    playMove();
  }

  function move(direction: ConsoleDirection): void {
    const top = topScope.value;
    if (top === null) return;
    if (validFocus() === null) {
      if (ensureFocus() || ensureFocus(false, true)) playMove();
      else if (hasModal.value) playRefusal();
      else fallbackMove(direction);
      return;
    }
    const focus = focused.value;
    const candidates = scopeZones(top.id).map((zone) => ({ zone, ...describe(zone) }));
    const zoneIndex = candidates.findIndex((c) => c.zone.uid === focus?.zoneUid);
    const itemIndex = candidates[zoneIndex]?.items.findIndex((i) => i.uid === focus?.itemUid) ?? -1;
    if (zoneIndex === -1 || itemIndex === -1) {
      ensureFocus();
      return;
    }
    const target = computeMove(
      candidates.map((c) => c.descriptor),
      { zone: zoneIndex, item: itemIndex },
      direction,
      (name) => memoryOf(top.id).get(name),
    );
    const zone = target === null ? undefined : candidates[target.zone];
    const item = target === null ? undefined : zone?.items[target.item];
    if (zone === undefined || item === undefined) {
      playRefusal();
      return;
    }
    focusItem(zone.zone, item);
    playMove();
  }

  function jump(delta: number): void {
    const current = validFocus();
    if (current === null) {
      ensureFocus();
      return;
    }
    const { descriptor, items } = describe(current.zone);
    const from = items.indexOf(current.item);
    const target = jumpTarget(descriptor, from, delta);
    const item = target === null ? undefined : items[target];
    if (item === undefined) {
      playRefusal();
      return;
    }
    focusItem(current.zone, item);
    playMove();
  }

  function activate(): void {
    const current = validFocus();
    if (current === null) {
      ensureFocus();
      return;
    }
    if (current.item.disabled()) {
      playRefusal();
      return;
    }
    playSelect();
    if (current.item.activate !== undefined) current.item.activate();
    else current.item.element()?.click();
  }

  function focusItemByUid(uid: string, silent = true): void {
    for (const zone of zones.values()) {
      const item = zone.items.find((i) => i.uid === uid);
      if (item === undefined) continue;
      if (zone.scopeId !== topScope.value?.id) return;
      focusItem(zone, item);
      if (!silent) playMove();
      return;
    }
  }

  function registerZone(zone: FocusZone): void {
    zones.set(zone.uid, zone);
  }

  function unregisterZone(uid: string): void {
    zones.delete(uid);
    if (focused.value?.zoneUid === uid) {
      focused.value = null;
      scheduleEnsure();
    }
  }

  function registerItem(zoneUid: string, item: FocusItem): void {
    const zone = zones.get(zoneUid);
    if (zone === undefined) return;
    zone.items.push(item);
    if (focused.value === null || focused.value.scopeId !== topScope.value?.id) scheduleEnsure();
  }

  function unregisterItem(zoneUid: string, itemUid: string): void {
    const zone = zones.get(zoneUid);
    if (zone !== undefined) zone.items = zone.items.filter((item) => item.uid !== itemUid);
    if (focused.value?.itemUid === itemUid) {
      focused.value = null;
      scheduleEnsure();
    }
  }

  function setPageScope(id: string, memoryKey: string, preferredZone: string | null = null): void {
    pageScope.value = { id, memoryKey, preferredZone };
    if (!hasModal.value) {
      focused.value = null;
      scheduleEnsure();
    }
  }

  function setPreferredZone(scopeId: string, zoneName: string | null): void {
    if (pageScope.value?.id === scopeId) {
      pageScope.value = { ...pageScope.value, preferredZone: zoneName };
      return;
    }
    modalStack.value = modalStack.value.map((scope) =>
      scope.id === scopeId ? { ...scope, preferredZone: zoneName } : scope,
    );
  }

  function clearPageScope(id: string): void {
    if (pageScope.value?.id === id) pageScope.value = null;
  }

  function pushScope(id: string, preferredZone: string | null = null): void {
    const top = topScope.value;
    if (top !== null && focused.value !== null) saved.set(top.id, focused.value);
    modalStack.value = [
      ...modalStack.value.filter((scope) => scope.id !== id),
      { id, memoryKey: id, preferredZone },
    ];
    focused.value = null;
    scheduleEnsure();
  }

  function popScope(id: string): void {
    if (!modalStack.value.some((scope) => scope.id === id)) return;
    modalStack.value = modalStack.value.filter((scope) => scope.id !== id);
    const top = topScope.value;
    const restore = top === null ? undefined : saved.get(top.id);
    if (top !== null) saved.delete(top.id);
    const zone = restore === undefined ? undefined : zones.get(restore.zoneUid);
    const item = zone?.items.find((i) => i.uid === restore?.itemUid);
    if (zone !== undefined && item !== undefined && item.element() !== null) {
      focusItem(zone, item);
      return;
    }
    focused.value = null;
    scheduleEnsure();
  }

  return {
    focused,
    focusedItemUid,
    focusedZoneUid,
    focusedEl,
    focusedZoneEl,
    topScope,
    hasModal,
    modalDepth,
    move,
    jump,
    activate,
    ensureFocus,
    focusItemByUid,
    registerZone,
    unregisterZone,
    registerItem,
    unregisterItem,
    setPageScope,
    setPreferredZone,
    clearPageScope,
    pushScope,
    popScope,
  };
});
