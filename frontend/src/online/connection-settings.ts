// Where the game server's client connects, from the build settings; tests point it at a
// loopback fake.
interface GameServerConnection {
  serverKey: string;
  host: string;
  // Passed to the client as text.
  port: string;
  useSSL: boolean;
}

function fromBuildSettings(): GameServerConnection {
  return {
    serverKey: __BUILD_SETTINGS__.gameServerKey,
    host: __BUILD_SETTINGS__.gameServerHost,
    port: String(__BUILD_SETTINGS__.gameServerPort),
    useSSL: __BUILD_SETTINGS__.gameServerTls,
  };
}

let connection = fromBuildSettings();

export function gameServerConnection(): GameServerConnection {
  return connection;
}

export function setGameServerConnection(next: GameServerConnection | null): void {
  connection = next ?? fromBuildSettings();
}
