// Publishes what the player is doing whenever it changes, while connected.
import { watch, type WatchStopHandle } from 'vue';
import { onlineHooks } from './online-hooks';
import { useNakamaState } from './nakama-state';
import { presenceFor } from './presence-publisher';

export function startPresencePublisher(): WatchStopHandle {
  const nakama = useNakamaState();
  return watch(
    () => ({ connected: nakama.isConnected, status: presenceFor(onlineHooks.presenceSources()) }),
    ({ status }) => {
      void nakama.publishPresenceIfChanged(status);
    },
    { immediate: true, deep: true },
  );
}
