// Shared set-up of the online tests: the loopback fake game server, a fake shell that
// answers the native commands, the real client's socket class, a signed-in profile.
import { WebSocketAdapterText } from '@heroiclabs/nakama-js';
import { createPinia, setActivePinia } from 'pinia';
import { vi } from 'vitest';
import { WebSocket as NodeWebSocket } from 'ws';
import { startFakeGameServer, type FakeGameServer } from '../../../e2e/fake-game-server.mjs';
import { createFakeShim, type FakeShim } from '../native/fake-shim';
import { useAppState } from '../app-state/app-state';
import { setGameServerConnection } from './connection-settings';
import { configureNakamaTimings, resetNakamaTimings, useNakamaState } from './nakama-state';
import { resetOnlineHooks } from './online-hooks';
import { setToastHandler } from './toasts';

// The client's heartbeat asks the global WebSocket class for its OPEN state, also from a timer
// that may fire after the test file's environment and its globals are gone. The socket's own
// state answers the same without the global, so a late heartbeat of a closed socket stops.
Object.defineProperty(WebSocketAdapterText.prototype, 'isOpen', {
  value(this: { _socket?: { readyState: number } }): boolean {
    return this._socket?.readyState === NodeWebSocket.OPEN;
  },
});

export interface OnlineTest {
  fake: FakeGameServer;
  shim: FakeShim;
  // The epoch set_ramdump_session answers.
  native: { epoch: number };
  logLines(): string[];
  close(): Promise<void>;
}

export async function startOnlineTest(
  profile = { id: 42, uuid: '0b7e4f5a-1c2d-4e3f-8a9b-0c1d2e3f4a5b', username: 'Élodie Fèvre' },
): Promise<OnlineTest> {
  const fake = await startFakeGameServer();
  const native = { epoch: 7 };
  const shim = createFakeShim((cmd) =>
    Promise.resolve(cmd === 'set_ramdump_session' ? native.epoch : null),
  );
  vi.stubGlobal('__TAVRIX__', shim);
  // Node has no WebSocket of its own for the client.
  vi.stubGlobal('WebSocket', NodeWebSocket);
  setActivePinia(createPinia());
  useAppState().userProfile = profile;
  setGameServerConnection({
    serverKey: fake.serverKey,
    host: fake.host,
    port: String(fake.port),
    useSSL: false,
  });
  configureNakamaTimings({
    generalBaseMs: 20,
    generalMaxMs: 80,
    matchBaseMs: 20,
    friendRefreshDebounceMs: 60,
  });
  return {
    fake,
    shim,
    native,
    logLines: () =>
      shim.calls.filter((c) => c.cmd === 'plugin:log|log').map((c) => String(c.args?.['message'])),
    async close() {
      useNakamaState().closeConnection();
      resetNakamaTimings();
      resetOnlineHooks();
      setToastHandler(null);
      setGameServerConnection(null);
      await fake.close();
    },
  };
}

export { withSetup } from '../test/with-setup';
