// The console library, match creation and match lobby pages' parts.
export * from './library-rules';
