// What other features use of the competition data.
export * from './api';
export * from './helpers';
export type * from './types';
export { isRunningTournament, refreshActiveTournaments, useActiveTournaments } from './tournaments';
export {
  readCompetitionAhead,
  readCurrentSeasonAhead,
  useSeasonHistory,
  useSeasonStandings,
  useSeasonSummary,
  useSeasonTournaments,
} from './seasons';
export { useAdventCalendar } from './advent';
export { doorTournament, heroCountdownTarget, lampTone, type LampTone } from './advent-view';
export {
  activeTournamentOf,
  chosenSeasonId,
  seasonPhase,
  seasonQuery,
  selectedTournamentOf,
  statusTextKey,
  type SeasonPhase,
} from './season-view';
