// What holds the console's navigation input back: named suspensions (a controller capture,
// the boot intro) and the tests solo and match play register for a game starting or running.
// Play registers here, below the console, so that it never imports the console.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';

export const useInputBlock = defineStore('inputBlock', () => {
  const suspensions = ref(new Set<string>());
  const gameTests = new Set<() => boolean>();

  function suspend(owner: string): void {
    suspensions.value = new Set([...suspensions.value, owner]);
  }

  function resume(owner: string): void {
    const next = new Set(suspensions.value);
    next.delete(owner);
    suspensions.value = next;
  }

  // Returns the function that removes the test again.
  function blockWhile(test: () => boolean): () => void {
    gameTests.add(test);
    return () => {
      gameTests.delete(test);
    };
  }

  function gameRunning(): boolean {
    for (const test of gameTests) if (test()) return true;
    return false;
  }

  return {
    suspended: computed(() => suspensions.value.size > 0),
    suspend,
    resume,
    blockWhile,
    gameRunning,
  };
});
