// The sample world's content: the catalogue, news, competitions, players and the art drawn
// for each table.
import { drawnPng } from "../tests/png-support.mjs";

export const day = 86_400_000;

export const profile = {
  id: 7,
  uuid: "7e0d8a52-3c41-4b6f-9d2e-5a1b3c4d5e6f",
  username: "ada",
  initials: "AL",
  email: "ada@example.org",
  avatarUrl: null,
};

export const friends = ["bruno", "carla"];

// id, code, name, brand, year, ROM, hue of its art.
export const tables = [
  [101, "afm", "Attack From Mars", "Bally", 1995, "afm_113b", 200],
  [102, "mm", "Medieval Madness", "Williams", 1997, "mm_109c", 30],
  [103, "tz", "Twilight Zone", "Bally", 1993, "tz_92", 260],
  [104, "taf", "The Addams Family", "Bally", 1992, "taf_l7", 120],
  [105, "cv", "Cirqus Voltaire", "Bally", 1997, "cv_14", 330],
  [106, "mb", "Monster Bash", "Williams", 1998, "mb_106b", 90],
  [107, "tom", "Theatre of Magic", "Bally", 1995, "tom_13", 280],
  [108, "fh", "Funhouse", "Williams", 1990, "fh_l9", 10],
  [109, "sttng", "Star Trek: The Next Generation", "Williams", 1993, "sttng_l7", 220],
  [110, "bop", "The Machine: Bride of Pin·Bot", "Williams", 1991, "bop_l7", 170],
  [111, "t2", "Terminator 2: Judgment Day", "Williams", 1991, "t2_l8", 0],
  [112, "eb", "Eight Ball Deluxe", "Bally", 1981, "eballdlx", 50],
].map(([id, code, name, brand, year, rom, hue], index) => ({ id, code, name, brand, year, rom, hue, index }));

const rgb = (hue, saturation, light) => {
  const c = (1 - Math.abs(2 * light - 1)) * saturation;
  const h = (((hue % 360) + 360) % 360) / 60;
  const x = c * (1 - Math.abs((h % 2) - 1));
  const [r, g, b] = [[c, x, 0], [x, c, 0], [0, c, x], [0, x, c], [x, 0, c], [c, 0, x]][Math.floor(h) % 6];
  const m = light - c / 2;
  return [(r + m) * 255, (g + m) * 255, (b + m) * 255];
};

// A playfield seen from above: a dark gradient in the table's hue, a lit arc of lanes, three
// bumpers and a ball.
export function tableArt(table, width, height) {
  const { hue } = table;
  const s = Math.min(width, height);
  const bumpers = [
    [0.35, 0.45],
    [0.65, 0.45],
    [0.5, 0.62],
  ].map(([x, y]) => [x * width, y * height]);
  const ball = [width * (0.25 + 0.05 * (table.index % 8)), height * 0.8];
  return drawnPng(width, height, (x, y) => {
    const dx = x - width / 2;
    const dy = y - height * 1.1;
    const radius = Math.hypot(dx, dy) / s;
    let colour = rgb(hue + (y / height) * 40, 0.6, 0.12 + 0.25 * (1 - y / height));
    if (Math.abs(radius - 0.9) < 0.03 && Math.floor((Math.atan2(dy, dx) * 24) / Math.PI) % 2 === 0)
      colour = rgb(hue + 180, 0.9, 0.6);
    for (const [bx, by] of bumpers) {
      const d = Math.hypot(x - bx, y - by) / s;
      if (d < 0.07) colour = rgb(hue + 40, 0.85, d < 0.045 ? 0.7 : 0.45);
    }
    const d = Math.hypot(x - ball[0], y - ball[1]) / s;
    if (d < 0.035) colour = [230 - d * 2000, 230 - d * 2000, 240 - d * 2000];
    return colour;
  });
}

export function catalogueEntry(table, media) {
  return {
    id: table.id,
    code: table.code,
    name: table.name,
    brand: { name: table.brand },
    releaseYear: table.year,
    // The newest first in the store's recent row.
    createdAt: new Date(Date.UTC(2026, 11, 14 - table.index * 9, 10)).toISOString(),
    description:
      `**${table.name}** (${table.brand}, ${table.year}).\n\n` +
      `Une table du monde d’exemple : son paquet, sa ROM et sa NVRAM sont faits au démarrage du monde.\n\n` +
      `- trois bumpers\n- une bille\n- [la page du fabricant](https://example.org/tables/${table.code})`,
    poster: media(table, "poster"),
    hero: media(table, "hero"),
    banner: media(table, "banner"),
    cover: null,
    logo: null,
  };
}

export const news = [
  {
    id: 1,
    title: "La coupe d’hiver est ouverte",
    description: "Trois semaines de tournois sur Medieval Madness.",
    content:
      "La **coupe d’hiver** commence : chaque partie sur *Medieval Madness* compte.\n\n" +
      "Tout le programme est [sur le site](https://example.org/winter-cup).\n\nBonne chance à tous !",
    daysAgo: 1,
  },
  {
    id: 2,
    title: "Le calendrier de l’Avent",
    description: "Une table par jour jusqu’au 24.",
    content: "Chaque matin une nouvelle case s’ouvre, avec son propre classement.\n\n1. ouvrez la case\n2. jouez\n3. comparez",
    daysAgo: 4,
  },
  {
    id: 3,
    title: "Douze tables dans la boutique",
    description: "Des classiques de Bally et de Williams.",
    content: "La boutique compte maintenant douze tables. Installez-en une depuis sa page et jouez.",
    daysAgo: 12,
  },
];

export function newsItems(now) {
  return news.map(({ daysAgo, ...item }) => {
    const at = new Date(now - daysAgo * day).toISOString();
    return { ...item, publishedAt: at, createdAt: at };
  });
}

const bySlug = (table) => ({ code: table.code, name: table.name, slug: table.code });
const tableOf = (code) => tables.find((t) => t.code === code);

export function seasons(now) {
  const iso = (offset) => new Date(now + offset).toISOString();
  const season = (publicId, name, extra) => ({
    publicId,
    name,
    slug: publicId.toLowerCase(),
    startsAt: iso(-20 * day),
    endsAt: iso(70 * day),
    status: "open",
    isCurrent: false,
    tournamentCount: 2,
    ...extra,
  });
  return [
    season("S1", "Saison d’hiver", { isCurrent: true }),
    season("S0", "Saison d’automne", { startsAt: iso(-120 * day), endsAt: iso(-21 * day), status: "closed" }),
  ];
}

export function tournaments(now) {
  const iso = (offset) => new Date(now + offset).toISOString();
  const tournament = (publicId, name, code, status, extra) => ({
    publicId,
    name,
    startsAt: iso(-2 * day),
    endsAt: iso(19 * day),
    status,
    registered: false,
    autoRegister: false,
    advent: null,
    season: { publicId: "S1" },
    game: bySlug(tableOf(code)),
    nakamaLeaderboardId: "",
    ...extra,
  });
  return {
    active: [tournament("T1", "Coupe d’hiver", "mm", "active")],
    closed: [
      tournament("T0", "Ouverture", "afm", "closed", {
        startsAt: iso(-15 * day),
        endsAt: iso(-10 * day),
      }),
    ],
    // The past season's.
    autumn: [
      tournament("TA1", "Coupe d’automne", "tz", "closed", {
        startsAt: iso(-100 * day),
        endsAt: iso(-90 * day),
        season: { publicId: "S0" },
      }),
      tournament("TA2", "Finale d’automne", "taf", "closed", {
        startsAt: iso(-40 * day),
        endsAt: iso(-30 * day),
        season: { publicId: "S0" },
      }),
    ],
  };
}

// The friends' scores on the tournaments' boards, best first; the season standings, the
// winners and the results follow from them.
export const tournamentScores = {
  T1: { bruno: 98_000_000, carla: 61_500_000 },
  T0: { bruno: 44_000_000, carla: 12_000_000 },
  TA1: { bruno: 30_500_000, carla: 22_000_000 },
  TA2: { bruno: 7_500_000, carla: 3_200_000 },
};

// The hour of the day, in the time zone the program shows times in, at which a door opens.
export const unlockHour = 9;
const shownZone = "Europe/Paris";

// The time at which the clocks of the shown time zone read that hour on that day.
function shownTime(year, month, date, hour) {
  const asUtc = Date.UTC(year, month, date, hour);
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat("en-US", {
      timeZone: shownZone,
      hourCycle: "h23",
      year: "numeric",
      month: "numeric",
      day: "numeric",
      hour: "numeric",
      minute: "numeric",
    })
      .formatToParts(asUtc)
      .map((part) => [part.type, Number(part.value)]),
  );
  const offset = Date.UTC(parts.year, parts.month - 1, parts.day, parts.hour, parts.minute) - asUtc;
  return asUtc - offset;
}

// When door 1 opens: on the first of December at the unlock hour while the clock is in
// December; otherwise the calendar is laid so that the world's first day holds door 5.
export function calendarStart(now, origin) {
  const date = new Date(now);
  if (date.getUTCMonth() === 11) return shownTime(date.getUTCFullYear(), 11, 1, unlockHour);
  const first = new Date(origin);
  return shownTime(first.getUTCFullYear(), first.getUTCMonth(), first.getUTCDate(), unlockHour) - 4 * day;
}

// Twenty-four doors, each open from the unlock hour of its day to the same hour the next day,
// on the world's one calendar: the same times on every visit and every start of the world.
export function advent(now, origin = now) {
  const start = calendarStart(now, origin);
  const opensAt = (number) => start + (number - 1) * day;
  const iso = (at) => new Date(at).toISOString();
  // The door open now; 0 before the first, 25 after the last.
  const today = Math.min(25, Math.max(0, Math.floor((now - start) / day) + 1));
  const doors = Array.from({ length: 24 }, (_, index) => {
    const number = index + 1;
    const state = number < today ? "ended" : number === today ? "live" : "locked";
    const table = tables[index % tables.length];
    return {
      dayNumber: number,
      state,
      unlocksAt: iso(opensAt(number)),
      endsAt: iso(opensAt(number + 1)),
      game: { code: table.code, name: table.name, brand: { name: table.brand } },
      tournament: {
        publicId: `ADV${number}`,
        name: `Case ${number}`,
        startsAt: iso(opensAt(number)),
        endsAt: iso(opensAt(number + 1)),
        status: state === "ended" ? "closed" : state === "live" ? "active" : "scheduled",
        nakamaLeaderboardId: "",
      },
      winner: number < today ? friends[number % 2] : null,
      myResult: null,
      participants: number <= today ? 2 : 0,
    };
  });
  const next = doors.find((door) => door.state === "locked") ?? null;
  return {
    name: "Calendrier de l’Avent",
    isRunning: true,
    todayDayNumber: Math.min(today, 24),
    serverNow: new Date(now).toISOString(),
    unlockHour,
    closeHour: unlockHour,
    season: { publicId: "S1" },
    next: next ? { dayNumber: next.dayNumber, unlocksAt: next.unlocksAt } : null,
    days: doors,
  };
}

// Today's door's tournament as the active list gives it: registered on its own, with its
// day and the calendar's season.
export function adventTournament(door) {
  return {
    ...door.tournament,
    registered: false,
    autoRegister: true,
    advent: { dayNumber: door.dayNumber },
    season: { publicId: "S1" },
    game: { code: door.game.code, name: door.game.name, slug: door.game.code },
  };
}

// Lines each friend writes in their direct channel with the player, one at a time.
export const chatLines = {
  carla: [
    "Salut ! Bienvenue sur Tavrix.",
    "J’ai ouvert une partie publique sur Medieval Madness, viens quand tu veux.",
    "Tu as vu la case du jour du calendrier ?",
  ],
  bruno: ["Hello ! Je suis en tête de la coupe d’hiver, à toi de me battre 😄", "Bonne partie !"],
};
