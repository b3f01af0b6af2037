export interface FakeAnswer {
  status?: number;
  body?: unknown;
  raw?: string;
  bytes?: Uint8Array;
  // Served in pieces of chunkBytes (32 KiB) with chunkDelayMs between them.
  chunkBytes?: number;
  chunkDelayMs?: number;
  headers?: Record<string, string>;
  hang?: boolean;
}

export interface FakeRequest {
  method: string;
  path: string;
  query: string;
  headers: Record<string, string | string[] | undefined>;
  body: string;
  at: number;
}

// A promise holds the request until it settles.
export type FakeRoute =
  | FakeAnswer
  | FakeAnswer[]
  | ((request: FakeRequest) => FakeAnswer | FakeAnswer[] | Promise<FakeAnswer>);

export interface FakeWebApi {
  url: string;
  requests: FakeRequest[];
  close(): Promise<void>;
}

export function startFakeWebApi(
  routes?: Record<string, FakeRoute>,
  // port 0 (the default) takes a free one.
  options?: { fallback?: (request: FakeRequest) => FakeAnswer | undefined; port?: number },
): Promise<FakeWebApi>;

export interface FakeProfile {
  id: number | string;
  uuid?: string;
  username?: string;
  [key: string]: unknown;
}

export interface FakeFramework {
  version: number;
  vpinmameVersion?: string | null;
  zentoloVersion?: string | null;
  bytes: Uint8Array;
  // The MD5 the service announces; the package's own by default.
  md5?: string;
  // The download address the service announces; this fake's own by default.
  url?: string;
}

export interface FakeDevice {
  deviceName: string;
  status: "pending" | "registered" | "claimed";
  claimToken: string | null;
}

export interface FakeService extends FakeWebApi {
  state: {
    healthy: boolean | 'hang';
    maintenance: { enabled: boolean; message: string };
    devices: Map<string, FakeDevice>;
    apiKeys: Map<string, string>;
    profile: FakeProfile | null;
    framework: FakeFramework | null;
  };
  // false answers 503; 'hang' never answers.
  setHealthy(healthy: boolean | 'hang'): void;
  setMaintenance(enabled: boolean, message?: string): void;
  setProfile(profile: FakeProfile | null): void;
  setFramework(framework: FakeFramework | null): void;
  registerDevice(deviceToken: string): void;
  lastDeviceToken(): string | null;
  issueApiKey(deviceName?: string): string;
}

export function startFakeService(options?: {
  profile?: FakeProfile | null;
  framework?: FakeFramework | null;
  // Routes of other flows, beside (or over) the service's own.
  routes?: Record<string, FakeRoute>;
  port?: number;
  routes?: Record<string, FakeRoute>;
}): Promise<FakeService>;

export function md5(bytes: Uint8Array): string;
