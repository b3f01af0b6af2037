// The artwork behind the console pages. A rail asks for the art of each tile the focus
// crosses; only the one where the focus rests shows.
import { defineStore } from 'pinia';
import { ref } from 'vue';
import { outsidePictureUrl } from '../../api/media-cache';
import { servicePicture } from '../../api/picture-hosts';

export const backdropDelayMs = 120;

export const useConsoleBackdrop = defineStore('consoleBackdrop', () => {
  const artwork = ref<string | null>(null);
  let pending: ReturnType<typeof setTimeout> | null = null;
  let asked = 0;

  function show(next: string | null, immediate: boolean): void {
    if (immediate) {
      artwork.value = next;
      return;
    }
    pending = setTimeout(() => {
      pending = null;
      artwork.value = next;
    }, backdropDelayMs);
  }

  function setArtwork(address: string | null | undefined, immediate = false): void {
    if (pending !== null) clearTimeout(pending);
    pending = null;
    asked += 1;
    const mine = asked;
    const url = address?.trim() ?? '';
    // Shown as a CSS background: only a checked inline picture or the media cache's copy,
    // the one the tiles show.
    const now = servicePicture(url);
    if (now !== null || url === '') {
      show(now, immediate);
      return;
    }
    void outsidePictureUrl('console-art', url).then((local) => {
      if (mine === asked) show(local === '' ? null : local, immediate);
    });
  }

  return { artwork, setArtwork };
});
