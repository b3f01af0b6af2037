// What the console's competition and advent pages use of their rules, and what other
// features' console pages use of the competition's console face.
export {
  adventBoardId,
  adventDoors,
  adventLamps,
  adventTabs,
  bannerPanel,
  chosenDoor,
  confirmHint,
  counterText,
  doorBoard,
  doorCard,
  doorSelection,
  type AdventTab,
  type DoorCard,
  type DoorSelection,
} from './advent-rules';
export { useDoorSelect } from './use-door-select';
export {
  bannerLine,
  cardAction,
  cardMetaText,
  competitionHints,
  consoleCompetitionTabOf,
  consoleCompetitionTabs,
  formatWhole,
  hasTable,
  liveCount,
  mySeason,
  resultText,
  seasonBanner,
  seasonBoardId,
  seasonOptions,
  seasonTournament,
  showsSeasonPicker,
  statusKey,
  tournamentCard,
  tournamentDetail,
} from './competition-page';
export type {
  CardMeta,
  CompetitionHints,
  ConsoleCompetitionTab,
  DaysLine,
  MySeason,
  SeasonBanner,
  TournamentCard,
  TournamentDetail,
  Translate,
} from './competition-page';
export { useConsolePlayTournament } from './console-play-tournament';
export { isJoined, useConsoleTournaments } from './console-tournaments';
