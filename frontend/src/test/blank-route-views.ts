// The real route table (names, paths, meta, guards) with every view blank, for tests that
// navigate but never show a page: a first navigation would otherwise wait on compiling the
// views it reaches, which on a loaded machine outlasts any bound. Used from a module mock of
// the route table, so it must not import that table itself.
import { defineComponent } from 'vue';
import type { RouteRecordRaw } from 'vue-router';

const blankView = defineComponent({ name: 'BlankView', render: () => null });

function withBlankViews(record: RouteRecordRaw): RouteRecordRaw {
  const children = record.children?.map(withBlankViews);
  const view = record.component === undefined ? {} : { component: blankView };
  return { ...record, ...view, ...(children ? { children } : {}) } as RouteRecordRaw;
}

export function blankRouteViews<T extends { routes: RouteRecordRaw[] }>(module: T): T {
  return { ...module, routes: module.routes.map(withBlankViews) };
}
