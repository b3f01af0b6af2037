// The "installer" bus: install requests and outcomes, each carrying the catalogue game id.
// Ids travel as text, so a number and its text name the same game.
export type InstallBusEvent = 'gameInstallRequested' | 'gameInstallSucceeded' | 'gameInstallFailed';
type Listener = (gameId: string) => void;

export const gameIdText = (gameId: string | number): string => String(gameId).trim();

const listeners = new Map<InstallBusEvent, Set<Listener>>();

export function onInstallEvent(event: InstallBusEvent, listener: Listener): () => void {
  let set = listeners.get(event);
  if (set === undefined) {
    set = new Set();
    listeners.set(event, set);
  }
  set.add(listener);
  return () => {
    set.delete(listener);
  };
}

export function emitInstallEvent(event: InstallBusEvent, gameId: string | number): void {
  const id = gameIdText(gameId);
  for (const listener of Array.from(listeners.get(event) ?? [])) listener(id);
}
