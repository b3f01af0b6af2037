// The console library page's parts.
export * from './library-rules';
