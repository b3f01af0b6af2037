// Seasons, their tournaments and their standings, shared by every view.
import { replaceEqualDeep } from '@tanstack/vue-query';
import {
  computed,
  onBeforeUnmount,
  reactive,
  ref,
  shallowReactive,
  toRaw,
  toValue,
  watch,
  type MaybeRefOrGetter,
} from 'vue';
import { useAppState } from '../app-state/app-state';
import {
  fetchCurrentSeason,
  fetchSeasonStandings,
  fetchSeasons,
  fetchSeasonTournaments,
} from './api';
import { createSingleFlight } from '../lib/single-flight';
import { artSourcesOf, cachedCatalogue, warmBlurredArt, warmShownArt } from '../catalogue';
import { activeTournamentOf, chosenSeasonId } from './season-view';
import { useActiveTournaments } from './tournaments';
import type { Season, Standing, StandingsEntry, Tournament } from './types';

const currentKey = 'current';
const summaryRefreshMs = 300_000;

const seasons = ref<Season[]>([]);
const seasonsLoaded = ref(false);
const seasonTournaments = reactive(new Map<string, Tournament[]>());
// Entries are replaced whole, never changed in place: a deep proxy over thousands of rows would
// only slow every read of them.
const standings = shallowReactive(new Map<string, StandingsEntry>());
const listFlight = createSingleFlight();
const tournamentsFlight = createSingleFlight();
const standingsFlight = createSingleFlight();
// Keys whose standings fetch is running, for the views' revalidating marks.
const revalidatingKeys = reactive(new Set<string>());

function reloadSeasons(): Promise<void> {
  return listFlight.run('seasons', async () => {
    try {
      // Read again with the same answer, the seasons keep their records: the pages drawn from
      // them are not drawn again.
      seasons.value = replaceEqualDeep(toRaw(seasons.value), await fetchSeasons());
      seasonsReadAt = Date.now();
    } catch (error) {
      console.error('Failed to load seasons', error);
    } finally {
      seasonsLoaded.value = true;
    }
  });
}

// A list read this long ago is not read again ahead of a click.
const aheadFreshMs = 30_000;
let seasonsReadAt = -Infinity;

// The running tournament's pictures as the page draws them: its banner, and its hero blurred
// behind the page.
function warmTournamentArt(tournament: Tournament | null): void {
  const code = tournament?.game.code;
  if (!code) return;
  const sources = artSourcesOf(cachedCatalogue().find((game) => game.code === code));
  warmShownArt(code, sources, 'banner');
  warmBlurredArt(code, sources);
}

/**
 * What the competition page shows first, read while the pointer or the focus is on a way to
 * it: the seasons and the chosen season's tournaments, which otherwise wait for the seasons,
 * and the running tournament's pictures.
 */
export function readCompetitionAhead(): void {
  const fresh = Date.now() - seasonsReadAt < aheadFreshMs;
  void (fresh ? Promise.resolve() : reloadSeasons()).then(() => {
    const id = chosenSeasonId(null, seasons.value, seasonsLoaded.value);
    if (!fresh && id !== null) void loadSeasonTournaments(id);
    warmTournamentArt(activeTournamentOf(useActiveTournaments().tournaments.value, id));
  });
}

export function useSeasonHistory() {
  void reloadSeasons();
  const currentSeason = computed(() => seasons.value.find((s) => s.isCurrent) ?? null);
  return { seasons, seasonsLoaded, currentSeason };
}

function loadSeasonTournaments(publicId: string): Promise<void> {
  if (seasonTournaments.has(publicId)) return Promise.resolve();
  return tournamentsFlight.run(publicId, async () => {
    try {
      seasonTournaments.set(publicId, await fetchSeasonTournaments(publicId));
    } catch (error) {
      console.error(`Failed to load season tournaments (${publicId})`, error);
      seasonTournaments.set(publicId, []);
    }
  });
}

export function useSeasonTournaments(publicIdSource: MaybeRefOrGetter<string | null | undefined>) {
  watch(
    () => toValue(publicIdSource),
    (id) => {
      if (id) void loadSeasonTournaments(id);
    },
    { immediate: true },
  );
  const tournaments = computed(() => {
    const id = toValue(publicIdSource);
    return id ? (seasonTournaments.get(id) ?? []) : [];
  });
  const loading = computed(() => {
    const id = toValue(publicIdSource);
    return Boolean(id) && !seasonTournaments.has(id as string);
  });
  return { tournaments, loading };
}

const emptyEntry = (): StandingsEntry => ({ season: null, standings: [], fetchedAt: Date.now() });

// A reply equal to the entry held keeps its season and rows, so that the standings drawn from
// them are not drawn again.
function keptWhereEqual(held: StandingsEntry | undefined, next: StandingsEntry): StandingsEntry {
  if (held === undefined) return next;
  return {
    ...next,
    season: replaceEqualDeep(held.season, next.season),
    standings: replaceEqualDeep(held.standings, next.standings),
  };
}

export function loadStandings(key: string): Promise<void> {
  return standingsFlight.run(key, async () => {
    revalidatingKeys.add(key);
    try {
      let entry: StandingsEntry;
      if (key === currentKey) {
        const current = await fetchCurrentSeason();
        if (current === null) entry = emptyEntry();
        else {
          const reply = await fetchSeasonStandings(current.publicId);
          entry = {
            season: reply?.season ?? current,
            standings: reply?.standings ?? [],
            fetchedAt: Date.now(),
          };
        }
      } else {
        const reply = await fetchSeasonStandings(key);
        entry = {
          season: reply?.season ?? null,
          standings: reply?.standings ?? [],
          fetchedAt: Date.now(),
        };
      }
      entry = keptWhereEqual(standings.get(key), entry);
      standings.set(key, entry);
      if (key === currentKey && entry.season !== null) standings.set(entry.season.publicId, entry);
    } catch (error) {
      console.error(`Failed to load season standings (${key})`, error);
      if (!standings.has(key)) standings.set(key, emptyEntry());
    } finally {
      revalidatingKeys.delete(key);
    }
  });
}

export function cachedStandings(key: string): StandingsEntry | null {
  return standings.get(key) ?? null;
}

export function useSeasonStandings(keySource: MaybeRefOrGetter<string | null | undefined>) {
  const key = computed(() => toValue(keySource) || currentKey);
  watch(key, (k) => void loadStandings(k), { immediate: true });
  const entry = computed(() => standings.get(key.value) ?? null);
  return {
    season: computed(() => entry.value?.season ?? null),
    standings: computed<Standing[]>(() => entry.value?.standings ?? []),
    loading: computed(() => entry.value === null),
    revalidating: computed(() => revalidatingKeys.has(key.value)),
    refresh: () => loadStandings(key.value),
  };
}

// The current season's standings, ahead of the page that shows them.
export function readCurrentSeasonAhead(): Promise<void> {
  return loadStandings(currentKey);
}

// The current season for the header: reloaded every five minutes while shown.
export function useSeasonSummary() {
  const appState = useAppState();
  void loadStandings(currentKey);
  const timer = setInterval(() => void loadStandings(currentKey), summaryRefreshMs);
  onBeforeUnmount(() => {
    clearInterval(timer);
  });
  const entry = computed(() => standings.get(currentKey) ?? null);
  const myStanding = computed(() => {
    const uuid = appState.userProfile?.uuid;
    if (!uuid) return null;
    return entry.value?.standings.find((row) => row.ownerId === uuid) ?? null;
  });
  return {
    season: computed(() => entry.value?.season ?? null),
    standings: computed(() => entry.value?.standings ?? []),
    myStanding,
    loaded: computed(() => entry.value !== null),
    refresh: () => loadStandings(currentKey),
  };
}

export function resetSeasonsForTests(): void {
  seasons.value = [];
  seasonsLoaded.value = false;
  seasonsReadAt = -Infinity;
  seasonTournaments.clear();
  standings.clear();
  revalidatingKeys.clear();
  listFlight.clear();
  tournamentsFlight.clear();
  standingsFlight.clear();
}
