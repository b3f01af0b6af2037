// The matches' console face, for the console pages of other features: joining a match.
export { useConsoleJoinMatch } from './console-join-match';
