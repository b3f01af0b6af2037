import { QueryClient } from '@tanstack/vue-query';

// The library's defaults are the policy: stale at once, kept 5 minutes after the last
// reader, reads retried 3 times at 1 s, 2 s and 4 s, writes not retried.
export const queryClient = new QueryClient();
