// Which control's opener is at work: the desktop opener may take seconds to answer, so the
// control says at once that it is opening, one opening at a time.
import { ref } from 'vue';

export function useOpening() {
  const opening = ref<string | null>(null);

  async function open(id: string, work: () => Promise<void>): Promise<void> {
    if (opening.value !== null) return;
    opening.value = id;
    try {
      await work();
    } finally {
      opening.value = null;
    }
  }

  return { opening, open };
}
