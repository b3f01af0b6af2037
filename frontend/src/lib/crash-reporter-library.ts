// The parts of the reporting library the page uses, in a chunk loaded after the first screen.
export {
  browserTracingIntegration,
  captureException,
  createSentryPiniaPlugin,
  init,
} from '@sentry/vue';
