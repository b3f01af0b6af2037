// The live handles of the game server: the client, the session, the current socket and
// whether that socket is usable. Every part of the store reads them from here.
import type { Client, Session, Socket } from '@heroiclabs/nakama-js';
import { computed, ref, shallowRef } from 'vue';

interface LiveHandles {
  client: Client;
  session: Session;
  socket: Socket;
}

export function createNakamaLink() {
  const connected = ref(false);
  // Kept out of the store's state, so that crash reports never carry the session or the
  // socket (whose address holds the session token).
  const client = shallowRef<Client | null>(null);
  const session = shallowRef<Session | null>(null);
  const socket = shallowRef<Socket | null>(null);
  const nakamaUserId = computed(() => session.value?.user_id ?? null);
  // The player's id while reads can reach the server: a read before the socket is up answers
  // nothing, which is no answer about the player.
  const connectedUserId = computed(() => (connected.value ? nakamaUserId.value : null));

  // Functions, so that checks after an await read the refs afresh.
  const hasSession = (): boolean => client.value !== null && session.value !== null;
  const hasSocket = (): boolean => hasSession() && socket.value !== null;

  function requireConnection(): LiveHandles {
    if (client.value === null || session.value === null || socket.value === null) {
      throw new Error('Not connected to Nakama');
    }
    return { client: client.value, session: session.value, socket: socket.value };
  }

  // The client and the session, while the socket is connected.
  function whileConnected(): { client: Client; session: Session } | null {
    if (client.value === null || session.value === null || !connected.value) return null;
    return { client: client.value, session: session.value };
  }

  return {
    connected,
    client,
    session,
    socket,
    nakamaUserId,
    connectedUserId,
    hasSession,
    hasSocket,
    requireConnection,
    whileConnected,
  };
}

export type NakamaLink = ReturnType<typeof createNakamaLink>;
