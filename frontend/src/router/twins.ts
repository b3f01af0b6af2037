// Each desktop route's console twin and back. Pure: a location in, a location or null out.

type QueryValue = string | null | (string | null)[];

export interface RouteLocationLike {
  name: string | null;
  params: Record<string, string | string[] | undefined>;
  query: Record<string, QueryValue | undefined>;
}

export interface TwinTarget {
  name: string;
  params?: Record<string, string>;
  query?: Record<string, string>;
}

function queryText(value: QueryValue | undefined): string | undefined {
  if (typeof value === 'string') return value !== '' ? value : undefined;
  if (Array.isArray(value)) {
    const first = value[0];
    return typeof first === 'string' && first !== '' ? first : undefined;
  }
  return undefined;
}

function paramText(value: string | string[] | undefined): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

// Keys without a value are left out.
function query(entries: Record<string, string | undefined>): Record<string, string> {
  const built: Record<string, string> = {};
  for (const [key, value] of Object.entries(entries)) if (value !== undefined) built[key] = value;
  return built;
}

function target(name: string, params?: Record<string, string>, q?: Record<string, string>) {
  const result: TwinTarget = { name };
  if (params !== undefined) result.params = params;
  if (q !== undefined) result.query = q;
  return result;
}

// Readers of the values that count: q for the query, p for the route parameters.
function readers(to: RouteLocationLike) {
  return {
    q: (key: string) => queryText(to.query[key]),
    p: (key: string) => paramText(to.params[key]),
  };
}

export function consoleTwin(to: RouteLocationLike): TwinTarget | null {
  const { q, p } = readers(to);
  switch (to.name) {
    case 'main':
    case 'main-home':
      return target('console-home');
    case 'main-play': {
      const table = q('table');
      if (table !== undefined) return target('console-table', { code: table }, { from: 'library' });
      if (q('mode') === 'online') return target('console-library', undefined, { tab: 'online' });
      return target('console-library');
    }
    case 'main-library': {
      const code = p('code');
      return code !== undefined
        ? target('console-table', { code }, { from: 'library' })
        : target('console-library');
    }
    case 'main-store':
      return target('console-store');
    case 'main-table':
    case 'main-store-table': {
      const code = p('code');
      // A deep link's install intent stays with the table.
      return code !== undefined
        ? target('console-table', { code }, query({ from: 'store', intent: q('intent') }))
        : target('console-store');
    }
    case 'main-competition':
    case 'main-achievements':
      return target(
        'console-competition',
        undefined,
        query({ publicId: q('publicId'), tournament: q('tournament') }),
      );
    case 'main-season':
      return target(
        'console-competition',
        undefined,
        query({ publicId: p('publicId') ?? q('publicId') }),
      );
    case 'main-advent':
      return target('console-advent');
    case 'main-settings':
      return target('console-settings');
    case 'main-profile': {
      const ref = p('ref');
      return ref !== undefined ? target('console-player', { ref }) : target('console-profile');
    }
    case 'nakama-match': {
      const id = p('match_id');
      return id !== undefined
        ? target('console-match', { match_id: id })
        : target('console-library', undefined, { tab: 'online' });
    }
    default:
      return null;
  }
}

export function desktopTwin(to: RouteLocationLike): TwinTarget | null {
  const { q, p } = readers(to);
  switch (to.name) {
    case 'console':
    case 'console-home':
    case 'console-friends':
      return target('main-home');
    case 'console-library':
      return q('tab') === 'online'
        ? target('main-play', undefined, { mode: 'online' })
        : target('main-library');
    case 'console-online-create':
      return target('main-play', undefined, { mode: 'online' });
    case 'console-table': {
      const code = p('code');
      if (code === undefined) return target('main-store');
      if (q('from') === 'library') return target('main-library', { code });
      return target('main-table', { code }, query({ intent: q('intent') }));
    }
    case 'console-store':
    case 'console-store-browse':
      return target('main-store');
    case 'console-competition':
      return target(
        'main-competition',
        undefined,
        query({ publicId: q('publicId'), tournament: q('tournament') }),
      );
    case 'console-advent':
      return target('main-advent');
    case 'console-settings':
      return target('main-settings');
    case 'console-profile':
      return target('main-profile');
    case 'console-player': {
      const ref = p('ref');
      return ref !== undefined ? target('main-profile', { ref }) : target('main-profile');
    }
    case 'console-match': {
      const id = p('match_id');
      return id !== undefined
        ? target('nakama-match', { match_id: id })
        : target('main-play', undefined, { mode: 'online' });
    }
    default:
      return null;
  }
}
