// The artwork behind the console pages. A rail asks for the art of each tile the focus
// crosses; only the one where the focus rests shows.
import { defineStore } from 'pinia';
import { ref } from 'vue';
import { servicePicture } from '../../api/picture-hosts';

export const backdropDelayMs = 120;

export const useConsoleBackdrop = defineStore('consoleBackdrop', () => {
  const artwork = ref<string | null>(null);
  let pending: ReturnType<typeof setTimeout> | null = null;

  function setArtwork(address: string | null | undefined, immediate = false): void {
    if (pending !== null) clearTimeout(pending);
    pending = null;
    // Shown as a CSS background: only what the picture rule lets show.
    const next = servicePicture(address);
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
