// What of a report's own fields may leave the machine: addresses cut to their scheme, host and
// the program's own path words; store actions, page changes and requests as breadcrumbs, with
// such addresses; nothing else. Console lines, clicked elements, queries, props and the page's
// headers stay out.
import type { Breadcrumb, Event } from '@sentry/vue';

const programWord = /^(?:[a-z][a-z_-]{0,31}|v\d{1,2})$/;
// Path words followed by a player's, a channel's or a match's id or name.
const idFollows = new Set([
  'account',
  'channel',
  'channels',
  'friend',
  'friends',
  'group',
  'groups',
  'match',
  'notification',
  'notifications',
  'player',
  'profile',
  'storage',
  'user',
  'users',
]);
const absolute = /^[a-z][a-z0-9+.-]*:/i;

// An address without its query, fragment, credentials, or any path part that is not one of
// the program's own words (ids, codes and names become ":id").
export function reportableAddress(address: unknown): string | undefined {
  if (typeof address !== 'string') return undefined;
  let url: URL;
  try {
    url = new URL(address, 'tavrix-app://localhost/');
  } catch {
    return undefined;
  }
  let previous = '';
  const path = url.pathname
    .split('/')
    .map((segment) => {
      const kept = segment === '' || (programWord.test(segment) && !idFollows.has(previous));
      previous = segment;
      return kept ? segment : ':id';
    })
    .join('/');
  return absolute.test(address) ? `${url.protocol}//${url.host}${path}` : path;
}

const storeAction = /^Store: [A-Za-z][\w-]{0,63} \| Action: [A-Za-z_$][\w$]{0,63}$/;
const httpMethod = /^[A-Z]{3,7}$/;

function requestData(data: Breadcrumb['data']): Record<string, unknown> {
  const kept: Record<string, unknown> = {};
  const method: unknown = data?.['method'];
  const status: unknown = data?.['status_code'];
  if (typeof method === 'string' && httpMethod.test(method)) kept['method'] = method;
  if (typeof status === 'number' && Number.isInteger(status)) kept['status_code'] = status;
  const url = reportableAddress(data?.['url']);
  if (url !== undefined) kept['url'] = url;
  return kept;
}

function navigationData(data: Breadcrumb['data']): Record<string, unknown> {
  const kept: Record<string, unknown> = {};
  for (const key of ['from', 'to']) {
    const address = reportableAddress(data?.[key]);
    if (address !== undefined) kept[key] = address;
  }
  return kept;
}

function trimmed(breadcrumb: Breadcrumb, fields: Partial<Breadcrumb>): Breadcrumb {
  const kept: Breadcrumb = { ...fields };
  if (breadcrumb.category !== undefined) kept.category = breadcrumb.category;
  if (breadcrumb.type !== undefined) kept.type = breadcrumb.type;
  if (breadcrumb.level !== undefined) kept.level = breadcrumb.level;
  if (breadcrumb.timestamp !== undefined) kept.timestamp = breadcrumb.timestamp;
  return kept;
}

export function reportableBreadcrumb(breadcrumb: Breadcrumb): Breadcrumb | null {
  switch (breadcrumb.category) {
    case 'pinia.action':
      return typeof breadcrumb.message === 'string' && storeAction.test(breadcrumb.message)
        ? trimmed(breadcrumb, { message: breadcrumb.message })
        : null;
    case 'navigation':
      return trimmed(breadcrumb, { data: navigationData(breadcrumb.data) });
    case 'fetch':
    case 'xhr':
      return trimmed(breadcrumb, { data: requestData(breadcrumb.data) });
    default:
      return null;
  }
}

function reportableBreadcrumbs(breadcrumbs: Breadcrumb[] | undefined): Breadcrumb[] | undefined {
  if (breadcrumbs === undefined) return undefined;
  return breadcrumbs.flatMap((breadcrumb) => reportableBreadcrumb(breadcrumb) ?? []);
}

function scrubShared<T extends Event>(event: T): T {
  const url = reportableAddress(event.request?.url);
  if (event.request !== undefined) event.request = url === undefined ? {} : { url };
  const transaction = reportableAddress(event.transaction);
  if (transaction === undefined) delete event.transaction;
  else event.transaction = transaction;
  const breadcrumbs = reportableBreadcrumbs(event.breadcrumbs);
  if (breadcrumbs === undefined) delete event.breadcrumbs;
  else event.breadcrumbs = breadcrumbs;
  delete event.user;
  delete event.extra;
  return event;
}

// A component's fault carries its name, hook and place in the tree, never its props.
export function reportableErrorEvent<T extends Event>(event: T): T {
  const vue = event.contexts?.['vue'];
  if (vue !== undefined && event.contexts !== undefined) {
    const { componentName, lifecycleHook, trace } = vue as Record<string, unknown>;
    event.contexts['vue'] = { componentName, lifecycleHook, trace };
  }
  return scrubShared(event);
}

const addressKeys = new Set([
  'url',
  'http.url',
  'url.full',
  'http.query',
  'url.query',
  'http.fragment',
]);

// Traces: requests are named by their method and reportable address only.
export function reportableTransactionEvent<T extends Event>(event: T): T {
  for (const span of event.spans ?? []) {
    const url = reportableAddress(span.data['url'] ?? span.data['http.url']);
    const kept = Object.fromEntries(
      Object.entries(span.data).filter(([key]) => !addressKeys.has(key)),
    );
    span.data = url === undefined ? kept : { ...kept, url };
    const description = span.description?.match(/^([A-Z]{3,7}) (\S+)$/);
    if (description?.[1] !== undefined) {
      span.description = `${description[1]} ${reportableAddress(description[2]) ?? ''}`;
    } else if (/^(?:http|resource)/.test(span.op ?? '')) {
      span.description = reportableAddress(span.description) ?? '';
    }
  }
  return scrubShared(event);
}
