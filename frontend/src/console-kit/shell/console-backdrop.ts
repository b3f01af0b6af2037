// The artwork behind the console pages. A rail asks for the art of each tile the focus
// crosses; only the one where the focus rests shows.
import { defineStore } from 'pinia';
import { ref } from 'vue';

export const backdropDelayMs = 120;

export const useConsoleBackdrop = defineStore('consoleBackdrop', () => {
  const artwork = ref<string | null>(null);
  let pending: ReturnType<typeof setTimeout> | null = null;

  function setArtwork(address: string | null | undefined, immediate = false): void {
    if (pending !== null) clearTimeout(pending);
    pending = null;
    const next = address === null || address === undefined || address === '' ? null : address;
    if (immediate) {
      artwork.value = next;
      return;
    }
    pending = setTimeout(() => {
      pending = null;
      artwork.value = next;
    }, backdropDelayMs);
  }

  return { artwork, setArtwork };
});
