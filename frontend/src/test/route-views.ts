// A first navigation compiles the lazily loaded views it shows, which on a loaded machine can
// outlast a test's bounded wait; tests load those views once beforehand, under the hook's bound.
import type { RouteRecordRaw } from 'vue-router';
import { routes } from '../router/routes';

function allRecords(records: RouteRecordRaw[]): RouteRecordRaw[] {
  return records.flatMap((record) => [record, ...allRecords(record.children ?? [])]);
}

export async function loadRouteViews(names: string[]): Promise<void> {
  const loaders = allRecords(routes)
    .filter((record) => names.includes(String(record.name)))
    .map((record) => record.component)
    .filter((component) => typeof component === 'function');
  await Promise.all(loaders.map((load) => (load as () => Promise<unknown>)()));
}
