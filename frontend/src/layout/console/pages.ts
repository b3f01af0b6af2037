// The console's frame around its pages, for the route view only: kept out of index.ts so that
// what uses the console's logic does not load it.
export { default as ConsoleShellFrame } from './ConsoleShellFrame.vue';
