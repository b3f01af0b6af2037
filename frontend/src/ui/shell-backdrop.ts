// The table the visible page is about, drawn blurred behind the whole page column. Each
// change takes a ticket; a view that goes away clears the picture only if its ticket is
// still the latest, so the page that replaced it keeps its own.
import { defineStore } from 'pinia';
import { onBeforeUnmount, ref, toValue, watch, type MaybeRefOrGetter } from 'vue';

let tickets = 0;

export const useShellBackdropStore = defineStore('shellBackdrop', () => {
  const backdropCode = ref<string | null>(null);
  let latest = 0;
  // The page area lets the old page go before the next one exists; while it changes pages,
  // a release waits for the next page to claim, and clears only if none did.
  let changingPage = false;
  let releasedTicket: number | null = null;

  function claim(code: string | null): number {
    tickets += 1;
    latest = tickets;
    backdropCode.value = code;
    return latest;
  }

  function release(ticket: number): void {
    if (ticket !== latest) return;
    if (changingPage) releasedTicket = ticket;
    else backdropCode.value = null;
  }

  function beginPageChange(): void {
    changingPage = true;
  }

  function endPageChange(): void {
    changingPage = false;
    if (releasedTicket === latest) backdropCode.value = null;
    releasedTicket = null;
  }

  return { backdropCode, claim, release, beginPageChange, endPageChange };
});

export function setShellBackdrop(source: MaybeRefOrGetter<string | null | undefined>): void {
  const store = useShellBackdropStore();
  let ticket = 0;
  watch(
    () => toValue(source) || null,
    (code) => {
      ticket = store.claim(code);
    },
    { immediate: true },
  );
  onBeforeUnmount(() => {
    store.release(ticket);
  });
}
