// The home hero's slides and what each one says and does; pure, so that the rules can be
// checked without the page.
import { subtitleOf, type CatalogueGame } from '../catalogue';
import type { Season, Tournament } from '../competition';

type SlideKind = 'tournament' | 'continue' | 'season' | 'new' | 'daily' | 'empty' | 'loading';

export interface HeroSlide {
  kind: SlideKind;
  key: string;
  code: string | null;
  tournament?: Tournament;
  resumed?: boolean;
  season?: Season;
  game?: CatalogueGame;
  installed?: boolean;
}

export interface SlideInputs {
  tournaments: readonly Tournament[];
  // In the order of the installation manifest.
  installedCodes: readonly string[];
  lastPlayedCode: string | null;
  recent: readonly CatalogueGame[];
  season: Season | null;
  catalogue: readonly CatalogueGame[];
  today: string;
  // Some source has not answered yet: with nothing to show, the hero waits rather than invites
  // the player to install a first table.
  pending?: boolean;
}

const two = (value: number) => String(value).padStart(2, '0');

// The local date as YYYY-MM-DD.
export function todayText(date: Date): string {
  return `${String(date.getFullYear()).padStart(4, '0')}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

// 32-bit FNV-1a over UTF-16 code units.
export function fnv1a(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

// Advent tournaments first, the others in their order.
function sortTournaments(tournaments: readonly Tournament[]): Tournament[] {
  return tournaments
    .map((tournament, index) => ({ tournament, index }))
    .sort((a, b) => {
      const advent = Number(b.tournament.advent !== null) - Number(a.tournament.advent !== null);
      return advent !== 0 ? advent : a.index - b.index;
    })
    .map((entry) => entry.tournament);
}

const byCode = (a: CatalogueGame, b: CatalogueGame) => {
  const left = a.code ?? '';
  const right = b.code ?? '';
  return left < right ? -1 : left > right ? 1 : 0;
};

export function dailyPick(
  catalogue: readonly CatalogueGame[],
  used: ReadonlySet<string>,
  installed: ReadonlySet<string>,
  today: string,
): CatalogueGame | null {
  const unused = catalogue.filter((game) => game.code && !used.has(game.code));
  const fresh = unused.filter((game) => !installed.has(game.code ?? ''));
  const candidates = (fresh.length > 0 ? fresh : unused).slice().sort(byCode);
  if (candidates.length === 0) return null;
  return candidates[fnv1a(today) % candidates.length] ?? null;
}

export function buildSlides(input: SlideInputs): HeroSlide[] {
  const slides: HeroSlide[] = [];
  const used = new Set<string>();
  const installed = new Set(input.installedCodes);
  const use = (code: string | null | undefined) => {
    if (code) used.add(code);
    return code || null;
  };
  const tournaments = sortTournaments(input.tournaments);
  const first = tournaments[0];
  if (first !== undefined) {
    slides.push({
      kind: 'tournament',
      key: `tournament:${first.publicId}`,
      code: use(first.game.code),
      tournament: first,
    });
  }
  const last = input.lastPlayedCode;
  const resumed = last !== null && installed.has(last);
  const continueCode = resumed ? last : (input.installedCodes[0] ?? null);
  if (continueCode !== null) {
    slides.push({
      kind: 'continue',
      key: `continue:${continueCode}`,
      code: use(continueCode),
      resumed,
    });
  }
  if (input.season !== null) {
    slides.push({
      kind: 'season',
      key: `season:${input.season.publicId}`,
      code: first?.game.code || null,
      season: input.season,
    });
  }
  for (const game of input.recent.filter((g) => g.code && !installed.has(g.code)).slice(0, 3)) {
    slides.push({ kind: 'new', key: `new:${game.code ?? ''}`, code: use(game.code), game });
  }
  const daily = dailyPick(input.catalogue, used, installed, input.today);
  if (daily !== null && daily.code) {
    slides.push({
      kind: 'daily',
      key: `daily:${input.today}:${daily.code}`,
      code: daily.code,
      game: daily,
      installed: installed.has(daily.code),
    });
  }
  if (slides.length === 0) {
    const kind = input.pending === true ? 'loading' : 'empty';
    slides.push({ kind, key: kind, code: null });
  }
  return slides;
}

// What a hero button does; the page carries it out.
export type HeroAction =
  | { kind: 'play'; code: string; name: string }
  | { kind: 'tournament'; tournament: Tournament }
  | { kind: 'table'; code: string }
  | { kind: 'library'; code: string }
  | { kind: 'store' }
  | { kind: 'competition'; publicId?: string }
  | { kind: 'advent' };

interface HeroButton {
  label: string;
  action: HeroAction;
}

export interface HeroContent {
  eyebrow: string;
  title: string;
  text: string;
  primary: HeroButton;
  busy: boolean;
  secondary: HeroButton | null;
  dmd: { rank: string; points: string } | null;
}

export interface SlideContext {
  t: (key: string, params?: Record<string, unknown>) => string;
  tc: (key: string, count: number, params?: Record<string, unknown>) => string;
  // Catalogue name, else installed name, else the code.
  tableName: (code: string) => string;
  formatDateTime: (value: string) => string;
  // The last play, in relative words, or null.
  lastPlayed: string | null;
  best: {
    state: 'loading' | 'ranked' | 'unranked' | 'hidden';
    best: { rank: number; score: string } | null;
  };
  soloBusy: boolean;
  standing: { rank: number; points: number; toPodium: number | null } | null;
  seasonDaysLeft: number | null;
  formatNumber: (value: number) => string;
}

export function brandAndYear(game: Pick<CatalogueGame, 'brand' | 'releaseYear'>): string {
  return subtitleOf(game.brand?.name, game.releaseYear);
}

function tournamentTable(tournament: Tournament, ctx: SlideContext): string {
  const code = tournament.game.code;
  if (code) return ctx.tableName(code);
  return tournament.game.name || tournament.name;
}

function playButton(code: string, ctx: SlideContext): Pick<HeroContent, 'primary' | 'busy'> {
  return {
    primary: {
      label: ctx.soloBusy ? ctx.t('solo.launchingTable') : ctx.t('home.hub.playNow'),
      action: { kind: 'play', code, name: ctx.tableName(code) },
    },
    busy: ctx.soloBusy,
  };
}

const storeButton = (ctx: SlideContext): HeroButton => ({
  label: ctx.t('home.hub.browseTables'),
  action: { kind: 'store' },
});

export function slideContent(slide: HeroSlide, ctx: SlideContext): HeroContent {
  const { t } = ctx;
  const base = { text: '', busy: false, secondary: null, dmd: null };
  const tournament = slide.tournament;
  if (slide.kind === 'tournament' && tournament !== undefined) {
    const end = ctx.formatDateTime(tournament.endsAt);
    const action: HeroAction = { kind: 'tournament', tournament };
    if (tournament.advent !== null) {
      return {
        ...base,
        eyebrow: t('advent.heroEyebrow', { day: tournament.advent.dayNumber }),
        title: tournamentTable(tournament, ctx) || tournament.name,
        text: t('advent.heroText', { end }),
        primary: { label: t('advent.play'), action },
        secondary: { label: t('advent.openCalendar'), action: { kind: 'advent' } },
      };
    }
    const registered = tournament.registered || tournament.autoRegister;
    return {
      ...base,
      eyebrow: t('home.hero.tournament'),
      title: tournament.name,
      text: t('home.hero.tournamentText', { table: tournamentTable(tournament, ctx), end }),
      primary: {
        label: registered ? t('tournament.playTournament') : t('tournament.participate'),
        action,
      },
      secondary: tournament.season
        ? {
            label: t('tournament.viewSeason'),
            action: { kind: 'competition', publicId: tournament.season.publicId },
          }
        : null,
    };
  }
  if (slide.kind === 'continue' && slide.code !== null) {
    const resumed = slide.resumed === true;
    let eyebrow = t('home.hub.discover');
    if (resumed) {
      eyebrow =
        ctx.lastPlayed !== null
          ? `${t('home.hub.continue')} · ${ctx.lastPlayed}`
          : t('home.hub.continue');
    }
    let text = '';
    if (ctx.best.state === 'ranked' && ctx.best.best !== null)
      text = t('home.hub.bestScore', { rank: ctx.best.best.rank, score: ctx.best.best.score });
    else if (ctx.best.state === 'unranked') text = t('home.hub.firstScore');
    return {
      ...base,
      eyebrow,
      title: ctx.tableName(slide.code),
      text,
      ...playButton(slide.code, ctx),
      secondary: {
        label: t('home.hero.openInLibrary'),
        action: { kind: 'library', code: slide.code },
      },
    };
  }
  if (slide.kind === 'season' && slide.season !== undefined) {
    const standing = ctx.standing;
    let text = t('home.hero.seasonUnranked');
    if (standing !== null && standing.rank === 1) text = t('home.hero.seasonLeader');
    else if (standing !== null && standing.toPodium !== null)
      text = t('home.hero.seasonPodiumGap', { rank: standing.rank, gap: standing.toPodium });
    else if (standing !== null) text = t('home.hero.seasonOnPodium', { rank: standing.rank });
    const days = ctx.seasonDaysLeft;
    return {
      ...base,
      eyebrow:
        days !== null && days > 0
          ? ctx.tc('home.hero.seasonEyebrow', days, { count: days })
          : t('competition.hero.eyebrow'),
      title: slide.season.name,
      text,
      primary: {
        label: t('home.hero.seasonCta'),
        action: { kind: 'competition', publicId: slide.season.publicId },
      },
      dmd: {
        rank: standing !== null ? `#${String(standing.rank)}` : '#--',
        points: t('shell.season.points', {
          points: ctx.formatNumber(standing?.points ?? 0).replaceAll(',', ' '),
        }),
      },
    };
  }
  if ((slide.kind === 'new' || slide.kind === 'daily') && slide.game && slide.code !== null) {
    const discover: HeroButton = {
      label: t('home.hero.discover'),
      action: { kind: 'table', code: slide.code },
    };
    const primary =
      slide.kind === 'daily' && slide.installed === true
        ? playButton(slide.code, ctx)
        : { primary: discover, busy: false };
    return {
      ...base,
      eyebrow: slide.kind === 'new' ? t('home.hero.newTable') : t('home.hero.daily'),
      title: slide.game.name,
      text: brandAndYear(slide.game),
      ...primary,
      secondary: storeButton(ctx),
    };
  }
  return {
    ...base,
    eyebrow: t('home.hub.emptyLibrary'),
    title: t('home.hub.pickTable'),
    primary: storeButton(ctx),
  };
}
