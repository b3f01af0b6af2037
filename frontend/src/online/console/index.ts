// The game server's console face, for the console pages of other features.
export { default as ConsoleLeaderboard } from './ConsoleLeaderboard.vue';
