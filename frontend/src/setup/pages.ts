// The wizard's steps and the sign-in panel, for the route views only: kept out of index.ts so
// that a feature using this one's logic does not load them.
export { default as DeviceConnect } from './components/DeviceConnect.vue';
export { default as SetupAccount } from './components/SetupAccount.vue';
export { default as SetupFinish } from './components/SetupFinish.vue';
export { default as SetupFramework } from './components/SetupFramework.vue';
export { default as SetupGraphics } from './components/SetupGraphics.vue';
export { default as SetupIntro } from './components/SetupIntro.vue';
