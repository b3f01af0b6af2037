// Season and tournament records as the web API sends them, for the competition pages' tests;
// `extra` overrides any field.
export const day = 86_400_000;
export const iso = (offset) => new Date(Date.now() + offset).toISOString();

export const seasonRecord = (publicId, name, extra) => ({
  publicId,
  name,
  slug: publicId.toLowerCase(),
  startsAt: iso(-20 * day),
  endsAt: iso(40 * day),
  status: "open",
  isCurrent: false,
  tournamentCount: 2,
  ...extra,
});

// A tournament of season S1, running from two days ago for three more days.
export const tournamentRecord = (publicId, name, status, extra) => ({
  publicId,
  name,
  startsAt: iso(-2 * day),
  endsAt: iso(3 * day),
  status,
  registered: false,
  autoRegister: false,
  advent: null,
  season: { publicId: "S1" },
  game: { code: "afm", name: "Attack From Mars", slug: "attack-from-mars" },
  nakamaLeaderboardId: "",
  winner: null,
  myResult: null,
  participants: 3,
  ...extra,
});
