// Links of the form tavrix://... : parsing, their targets, and the dispatcher that holds
// one link back until the page has booted and the user is signed in.

export type DeepLink =
  | { kind: 'open' }
  | { kind: 'advent' }
  | { kind: 'table'; code: string; install: boolean }
  | { kind: 'tournament'; publicId: string }
  | { kind: 'season'; publicId: string }
  | { kind: 'deviceRegistered'; token: string };

const maxDeepLinkLength = 512;
const scheme = 'tavrix://';
const tableCodePattern = /^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$/;
const publicIdPattern = /^[A-Za-z0-9-]{8,64}$/;
const tokenPattern = /^[\w-]{8,200}$/;

export function parseDeepLink(url: unknown): DeepLink | null {
  if (typeof url !== 'string' || url.length > maxDeepLinkLength) return null;
  if (url.slice(0, scheme.length).toLowerCase() !== scheme) return null;
  const rest = url.slice(scheme.length);
  const questionMark = rest.indexOf('?');
  const pathPart = questionMark < 0 ? rest : rest.slice(0, questionMark);
  let queryPart = questionMark < 0 ? '' : rest.slice(questionMark + 1);
  const secondMark = queryPart.indexOf('?');
  if (secondMark >= 0) queryPart = queryPart.slice(0, secondMark);
  const hash = queryPart.indexOf('#');
  if (hash >= 0) queryPart = queryPart.slice(0, hash);
  const query = new URLSearchParams(queryPart);

  const segments = pathPart.replace(/\/+$/, '').split('/');
  const kind = segments[0];
  let second: string | undefined;
  if (segments.length > 1) {
    try {
      second = decodeURIComponent(segments[1] ?? '');
    } catch {
      return null;
    }
  }

  switch (kind) {
    case 'open':
    case 'advent':
      return segments.length === 1 ? { kind } : null;
    case 'table': {
      if (segments.length !== 2 || second === undefined || !tableCodePattern.test(second))
        return null;
      const action = query.get('action');
      if (action !== null && action !== 'install') return null;
      return { kind: 'table', code: second, install: action === 'install' };
    }
    case 'tournament':
    case 'season':
      if (segments.length !== 2 || second === undefined || !publicIdPattern.test(second))
        return null;
      return { kind, publicId: second };
    case 'device': {
      if (segments.length !== 2 || second !== 'registered') return null;
      const token = query.get('token');
      if (token === null || !tokenPattern.test(token)) return null;
      return { kind: 'deviceRegistered', token };
    }
    default:
      return null;
  }
}

interface DeepLinkTarget {
  menu: string;
  route: { name: string; params?: Record<string, string>; query?: Record<string, string> };
}

export function deepLinkTarget(link: DeepLink): DeepLinkTarget | null {
  switch (link.kind) {
    case 'table':
      return {
        menu: 'main-store',
        route: {
          name: 'main-store-table',
          params: { code: link.code },
          ...(link.install ? { query: { intent: 'install' } } : {}),
        },
      };
    case 'tournament':
      return {
        menu: 'main-competition',
        route: { name: 'main-competition', query: { tournament: link.publicId } },
      };
    case 'season':
      return {
        menu: 'main-competition',
        route: { name: 'main-season', params: { publicId: link.publicId } },
      };
    case 'advent':
      return { menu: 'main-advent', route: { name: 'main-advent' } };
    case 'open':
    case 'deviceRegistered':
      return null;
  }
}

interface DeepLinkHost {
  isReady(): boolean;
  setActiveMenu(menu: string): void;
  navigate(route: DeepLinkTarget['route']): Promise<unknown>;
  now?(): number;
  warn?(...args: unknown[]): void;
}

export interface DeepLinkDispatcher {
  dispatch(url: unknown): void;
  flush(): void;
  readonly hasPending: boolean;
  onDeviceRegistered(listener: (token: string) => void): () => void;
  navigatedSince(time: number): boolean;
}

export function createDeepLinkDispatcher(host: DeepLinkHost): DeepLinkDispatcher {
  let pending: DeepLink | null = null;
  let lastNavigation = 0;
  const registrationListeners = new Set<(token: string) => void>();
  const now = (): number => (host.now ? host.now() : Date.now());
  const warn = (...args: unknown[]): void => {
    if (host.warn) host.warn(...args);
    else console.warn(...args);
  };

  function flush(): void {
    if (pending === null || !host.isReady()) return;
    const link = pending;
    pending = null;
    const target = deepLinkTarget(link);
    if (target === null) return;
    host.setActiveMenu(target.menu);
    lastNavigation = now();
    host.navigate(target.route).catch((error: unknown) => {
      warn('[deep-link] navigation failed', error);
    });
  }

  function dispatch(url: unknown): void {
    const link = parseDeepLink(url);
    if (link === null) {
      warn('[deep-link] ignored', String(url).slice(0, 120));
      return;
    }
    if (link.kind === 'deviceRegistered') {
      for (const listener of Array.from(registrationListeners)) listener(link.token);
      return;
    }
    pending = link;
    flush();
  }

  return {
    dispatch,
    flush,
    get hasPending() {
      return pending !== null;
    },
    onDeviceRegistered(listener) {
      registrationListeners.add(listener);
      return () => {
        registrationListeners.delete(listener);
      };
    },
    navigatedSince(time) {
      return lastNavigation !== 0 && lastNavigation >= time;
    },
  };
}
