// What the console home view uses of its own rules and parts.
export * from './home-rules';
export * from './best-score';
