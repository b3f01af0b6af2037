// The connection to the game server: the sign-in, the sockets (only the current one
// counts), and the two loops that get a lost socket back, the general one and the one
// that rejoins an active match.
import type { MatchData, Socket } from '@heroiclabs/nakama-js';
import { ref } from 'vue';
import type { UserProfile } from '../app-state/app-state';
import { CheckedSocketAdapter } from './checked-socket-adapter';
import { gameServerConnection } from './connection-settings';
import { gameServerErrorText, normalizeGameServerError } from './errors';
import type { NakamaLink } from './nakama-link';
import type { NakamaMatch } from './nakama-match';
import {
  authenticate,
  createGameClient,
  readAccount,
  signedInProfile,
  type Account,
} from './nakama-sign-in';
import { nakamaTimings } from './nakama-timings';

// Where the events of every socket go; the disconnect stays here.
interface SocketEvents {
  notification: (notification: Parameters<Socket['onnotification']>[0]) => void;
  statusPresence: (event: Parameters<Socket['onstatuspresence']>[0]) => void;
  channelMessage: (message: Parameters<Socket['onchannelmessage']>[0]) => void;
  matchData: (data: MatchData) => void;
}

interface ConnectionContext {
  link: NakamaLink;
  log: (message: string) => void;
  profile: () => UserProfile | null;
  events: SocketEvents;
  match: Pick<NakamaMatch, 'activeMatchId' | 'rejoinActiveMatch' | 'joinRoomChat'>;
  refreshFriends: () => Promise<void>;
  // A new connection starts: nothing of the older one's friends and chats stays.
  resetSocial: () => void;
  // A socket became current: channels joined on an older one are gone.
  onSocketCurrent: () => void;
  // The socket went (lost, replaced by a new connection or closed).
  onSocketGone: () => void;
  // The connection ends for good.
  onClose: () => void;
}

type GeneralOutcome = 'done' | 'match' | 'lost';

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function detachAndClose(target: Socket): void {
  target.ondisconnect = () => undefined;
  target.onnotification = () => undefined;
  target.onstatuspresence = () => undefined;
  target.onchannelmessage = () => undefined;
  target.onmatchdata = () => undefined;
  try {
    target.disconnect(false);
  } catch {
    // Already closed.
  }
}

export function createNakamaConnection(context: ConnectionContext) {
  const { link, log, events, match } = context;
  const { client, session, socket, connected } = link;
  const nakamaUser = ref<Account | null>(null);
  const reconnecting = ref(false);
  // Counts the sockets made current, so that a channel joined on an older one is known.
  const socketGeneration = ref(0);
  // Every startConnection starts a new generation; loops of an older one stop.
  let generation = 0;
  const connectionLostHandlers = new Set<() => void>();

  function attachHandlers(target: Socket): void {
    target.onnotification = (notification) => {
      events.notification(notification);
    };
    target.onstatuspresence = (event) => {
      events.statusPresence(event);
    };
    target.onchannelmessage = (message) => {
      events.channelMessage(message);
    };
    target.onmatchdata = (data) => {
      events.matchData(data);
    };
    target.onmatchpresence = () => undefined;
    // A failed connect reports a disconnect too; only the current socket's counts.
    target.ondisconnect = () => {
      if (socket.value !== target) return;
      handleDisconnect();
    };
  }

  async function ensureFreshSession(): Promise<void> {
    const current = session.value;
    const currentClient = client.value;
    if (current === null || currentClient === null) throw new Error('Not connected to Nakama');
    const horizon = Date.now() / 1000 + nakamaTimings.sessionRefreshMarginSec;
    if (current.isexpired(horizon)) await currentClient.sessionRefresh(current);
  }

  // A new socket, connected; it becomes current only when the caller says so.
  async function openSocket(): Promise<Socket> {
    const currentClient = client.value;
    const current = session.value;
    if (currentClient === null || current === null) throw new Error('Not connected to Nakama');
    const created = currentClient.createSocket(
      gameServerConnection().useSSL,
      false,
      new CheckedSocketAdapter(log),
    );
    if (nakamaTimings.heartbeatMs !== null)
      created.setHeartbeatTimeoutMs(nakamaTimings.heartbeatMs);
    attachHandlers(created);
    try {
      await created.connect(current, true);
    } catch (error) {
      detachAndClose(created);
      throw error;
    }
    return created;
  }

  function makeCurrent(next: Socket): void {
    const previous = socket.value;
    socket.value = next;
    if (previous !== next) socketGeneration.value += 1;
    if (previous !== null && previous !== next) detachAndClose(previous);
    context.onSocketCurrent();
    connected.value = true;
  }

  // Drops the current socket without a reconnection.
  function dropSocket(): void {
    const previous = socket.value;
    socket.value = null;
    connected.value = false;
    context.onSocketGone();
    if (previous !== null) detachAndClose(previous);
  }

  function handleDisconnect(): void {
    log('Nakama socket disconnected');
    connected.value = false;
    context.onSocketGone();
    if (match.activeMatchId.value !== null) void reconnectMatch();
    else void reconnectGeneral();
  }

  function connectionLost(): void {
    for (const handler of connectionLostHandlers) handler();
  }

  // Called when both loops have given up, so that the endless retry takes over.
  function onConnectionLost(handler: () => void): () => void {
    connectionLostHandlers.add(handler);
    return () => connectionLostHandlers.delete(handler);
  }

  async function generalAttempts(mine: number): Promise<GeneralOutcome> {
    for (let attempt = 1; attempt <= nakamaTimings.generalAttempts; attempt += 1) {
      const wait = Math.min(
        nakamaTimings.generalMaxMs,
        nakamaTimings.generalBaseMs * 2 ** (attempt - 1),
      );
      await pause(wait);
      if (mine !== generation || connected.value) return 'done';
      // A match became active meanwhile: its own loop rejoins it.
      if (match.activeMatchId.value !== null) return 'match';
      if (!link.hasSession()) return 'done';
      try {
        await ensureFreshSession();
        const opened = await openSocket();
        if (mine !== generation) {
          detachAndClose(opened);
          return 'done';
        }
        makeCurrent(opened);
        log('Nakama socket reconnected');
        await context.refreshFriends();
        return 'done';
      } catch (error) {
        log(
          `Socket reconnect attempt ${String(attempt)} failed: ${await gameServerErrorText(error)}`,
        );
      }
    }
    log('Giving up reconnecting the Nakama socket');
    return 'lost';
  }

  async function reconnectGeneral(): Promise<void> {
    if (reconnecting.value || !link.hasSession()) return;
    const mine = generation;
    reconnecting.value = true;
    let outcome: GeneralOutcome = 'done';
    try {
      outcome = await generalAttempts(mine);
    } finally {
      // A newer connection owns the flag now.
      if (mine === generation) reconnecting.value = false;
    }
    if (outcome === 'match') await reconnectMatch();
    else if (outcome === 'lost') connectionLost();
  }

  // One attempt of the match loop; a failure closes the socket it opened, and so does a
  // close or a newer connection while it waits (the old account stays offline).
  async function reconnectToMatch(matchId: string, mine: number): Promise<void> {
    let opened: Socket | null = null;
    const superseded = (): boolean => {
      if (mine === generation) return false;
      if (opened !== null) detachAndClose(opened);
      log(`Reconnection to match ${matchId} dropped: the connection was closed or replaced`);
      return true;
    };
    try {
      await ensureFreshSession();
      if (superseded()) return;
      opened = await openSocket();
      if (superseded()) return;
      // The rejoin goes on the new socket before it is current; the room's channel goes
      // on the current socket, so only once the new one is current.
      const rejoined = match.activeMatchId.value === matchId;
      if (rejoined) await match.rejoinActiveMatch(opened, matchId);
      if (superseded()) return;
      makeCurrent(opened);
      if (rejoined) match.joinRoomChat(matchId);
      void context.refreshFriends();
      log(`Reconnected and rejoined match ${matchId}`);
    } catch (error) {
      if (opened !== null) detachAndClose(opened);
      throw error;
    }
  }

  async function reconnectMatch(): Promise<void> {
    const matchId = match.activeMatchId.value;
    if (reconnecting.value || matchId === null) return;
    if (!link.hasSession()) return;
    const mine = generation;
    reconnecting.value = true;
    log(`Reconnecting Nakama socket to rejoin match ${matchId}`);
    let lost = true;
    try {
      for (let attempt = 1; attempt <= nakamaTimings.matchAttempts; attempt += 1) {
        if (mine !== generation || !link.hasSession()) {
          lost = false;
          return;
        }
        try {
          await reconnectToMatch(matchId, mine);
          lost = false;
          return;
        } catch (error) {
          log(
            `Match reconnect attempt ${String(attempt)} failed: ${await gameServerErrorText(error)}`,
          );
          if (attempt < nakamaTimings.matchAttempts) {
            await pause(nakamaTimings.matchBaseMs * 2 ** (attempt - 1));
          }
          if (mine !== generation) {
            lost = false;
            return;
          }
        }
      }
      log(`Giving up reconnecting to match ${matchId}`);
    } finally {
      if (mine === generation) reconnecting.value = false;
    }
    if (lost) connectionLost();
  }

  // A match joined before the connection was replaced is joined again on the new socket.
  async function rejoinAfterConnect(opened: Socket): Promise<void> {
    const matchId = match.activeMatchId.value;
    if (matchId === null) return;
    try {
      await match.rejoinActiveMatch(opened, matchId);
      match.joinRoomChat(matchId);
      log(`Reconnected and rejoined match ${matchId}`);
    } catch (error) {
      log(`Rejoining match ${matchId} failed: ${await gameServerErrorText(error)}`);
    }
  }

  async function startConnection(): Promise<void> {
    generation += 1;
    const mine = generation;
    // Loops of the older connection stop at their next step.
    reconnecting.value = false;
    context.resetSocial();
    dropSocket();
    log('Starting connection to Nakama');

    const profile = await signedInProfile(context.profile(), log);
    const created = await createGameClient(log);
    client.value = created;
    const current = await authenticate(created, profile, log);
    session.value = current;
    nakamaUser.value = await readAccount(created, current, profile.username ?? '', log);

    log('Creating Nakama socket');
    log('Connecting to Nakama');
    let opened: Socket;
    try {
      opened = await openSocket();
    } catch (error) {
      const normalized = await normalizeGameServerError(error);
      log(`Error connecting to Nakama : ${normalized.message}`);
      throw normalized;
    }
    if (mine !== generation) {
      detachAndClose(opened);
      throw new Error('Connection superseded');
    }
    log('Connected to Nakama');
    makeCurrent(opened);
    await rejoinAfterConnect(opened);
    await context.refreshFriends();
  }

  // Ends the connection for good (the handler unmounts, a test ends): no loop goes on.
  function closeConnection(): void {
    generation += 1;
    reconnecting.value = false;
    dropSocket();
    context.onClose();
  }

  return {
    nakamaUser,
    reconnecting,
    socketGeneration,
    startConnection,
    closeConnection,
    onConnectionLost,
  };
}
