// What other features' console pages use of the competition's console face.
export { useConsolePlayTournament } from './console-play-tournament';
export { isJoined, useConsoleTournaments } from './console-tournaments';
