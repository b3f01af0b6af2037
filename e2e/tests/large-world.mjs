// A world of long lists for the fake web API and the fake game server: a catalogue of many
// tables with their posters, a current season with many ranked players, a running tournament,
// and many players asking to be the player's friend. The windowed-list test and the lists
// benchmark use it.
import { gradientPng } from "./png-support.mjs";
import { day, iso, seasonRecord, tournamentRecord } from "./competition-records.mjs";

export const largeProfile = {
  id: 7,
  uuid: "0b7e4f5a-1c2d-4e3f-8a9b-0c1d2e3f4a5b",
  username: "ada",
  initials: "ADA",
  avatarUrl: null,
};

const data = (body) => ({ body: { data: body } });
const brands = ["Bally", "Williams", "Stern", "Gottlieb", "Data East", "Sega"];
const pad = (n) => String(n).padStart(4, "0");

// The code of table n (from 1), and of the tournament's table.
export const tableCode = (n) => `t${pad(n)}`;
export const tournamentTable = tableCode(1);

/**
 * Routes of the fake web API: a catalogue of `tables` entries (each with a poster served at
 * mediaBase), the season S1 with `players` ranked players (the player ranked in the middle) and
 * the tournament T1 on the first table. `seasons` adds seasons of their own size (public id →
 * players), none of them current. The catalogue's size can change between two starts of the
 * program through the returned `setTables`.
 */
export function largeWorldRoutes({ tables, players, mediaBase, seasons = {} }) {
  const poster = { bytes: gradientPng(120, 180), headers: { "Content-Type": "image/png" } };
  const routes = {};
  const entry = (n) => ({
    id: n,
    code: tableCode(n),
    name: `Table ${pad(n)}`,
    brand: { name: brands[n % brands.length] },
    releaseYear: 1970 + (n % 50),
    createdAt: iso(-n * 3_600_000),
    description: `Table number ${n}.`,
    poster: `${mediaBase}/media/${n}/original/poster.png`,
    banner: null,
    hero: null,
    cover: null,
    logo: null,
  });
  let catalogue = [];
  const setTables = (count) => {
    catalogue = Array.from({ length: count }, (_, index) => entry(index + 1));
    for (let n = 1; n <= count; n += 1) routes[`GET /media/${n}/original/poster.png`] = poster;
  };
  setTables(tables);
  const standingsOf = (count) => {
    const mine = Math.ceil(count / 2);
    return Array.from({ length: count }, (_, index) => {
      const rank = index + 1;
      const score = (count - index) * 10;
      return rank === mine
        ? { rank, score, ownerId: largeProfile.uuid, username: "ada", avatarUrl: null }
        : { rank, score, ownerId: `u-${rank}`, username: `joueur${rank}`, avatarUrl: null };
    });
  };
  const current = seasonRecord("S1", "Saison d’hiver", { isCurrent: true });
  const others = Object.keys(seasons).map((publicId) => seasonRecord(publicId, `Saison ${publicId}`));
  const tournament = tournamentRecord("T1", "Coupe d’hiver", "active", {
    game: { code: tournamentTable, name: entry(1).name, slug: tournamentTable },
    endsAt: iso(3 * day),
  });
  Object.assign(routes, {
    "GET /api/v1/games/with-release": () => data(catalogue),
    "GET /api/v1/games/recent": () => data(catalogue.slice(0, 10)),
    "GET /api/v1/seasons": data([current, ...others]),
    "GET /api/v1/seasons/current": data(current),
    "GET /api/v1/seasons/S1/standings": data({ season: current, standings: standingsOf(players) }),
    "GET /api/v1/seasons/S1/tournaments": data([tournament]),
    "GET /api/v1/tournaments/active": data([tournament]),
  });
  for (const season of others) {
    routes[`GET /api/v1/seasons/${season.publicId}/standings`] = data({
      season,
      standings: standingsOf(seasons[season.publicId]),
    });
    routes[`GET /api/v1/seasons/${season.publicId}/tournaments`] = data([]);
  }
  return { routes, setTables };
}

// The game server's side: the player, `requests` players asking to be friends, `friends`
// friends (none online) and the tournament's board with `records` scores. Resolves with the
// player's id.
export function fillGameServer(server, { requests, records, friends = 0 }) {
  const player = server.addUser({ username: "ada", customId: largeProfile.uuid });
  for (let n = 1; n <= requests; n += 1) server.requestFriend(server.addUser({ username: `ami${pad(n)}` }), player);
  for (let n = 1; n <= friends; n += 1) {
    const friend = server.addUser({ username: `copain${pad(n)}` });
    server.requestFriend(friend, player);
    server.requestFriend(player, friend);
  }
  for (let n = 1; n <= records; n += 1) {
    const owner = n === 3 ? player : server.addUser({ username: `rival${pad(n)}` });
    server.writeRecord("tournament_T1", owner, (records - n + 1) * 1000);
  }
  return player;
}
