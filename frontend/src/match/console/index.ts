// The matches' console face, for the console pages of other features: joining a match, and
// the name a server table is shown by.
export { useConsoleJoinMatch } from './console-join-match';
export { tableLabel } from './lobby-rules';
