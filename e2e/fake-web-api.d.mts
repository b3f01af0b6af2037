export interface FakeAnswer {
  status?: number;
  body?: unknown;
  raw?: string;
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

export type FakeRoute =
  FakeAnswer | FakeAnswer[] | ((request: FakeRequest) => FakeAnswer);

export interface FakeWebApi {
  url: string;
  requests: FakeRequest[];
  close(): Promise<void>;
}

export function startFakeWebApi(
  routes?: Record<string, FakeRoute>,
): Promise<FakeWebApi>;
