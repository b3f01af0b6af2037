// Every failure of a game-server call as one Error with a text, and the HTTP status and
// the server's numeric code when there are any.
import { errorToText } from '../lib/error-utils';

export class GameServerError extends Error {
  constructor(
    message: string,
    readonly status?: number,
    readonly code?: number,
  ) {
    super(message);
    this.name = 'GameServerError';
  }
}

interface ResponseLike {
  status: number;
  statusText: string;
  text(): Promise<string>;
}

function isResponse(value: unknown): value is ResponseLike {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as { status?: unknown }).status === 'number' &&
    typeof (value as { text?: unknown }).text === 'function'
  );
}

function numericCode(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

async function fromResponse(response: ResponseLike): Promise<GameServerError> {
  // The body can be read once only.
  let body = '';
  try {
    body = await response.text();
  } catch {
    body = '';
  }
  let message = body;
  let code: number | undefined;
  try {
    const parsed = JSON.parse(body) as unknown;
    if (typeof parsed === 'object' && parsed !== null) {
      const record = parsed as { message?: unknown; error?: unknown; code?: unknown };
      const text = typeof record.message === 'string' ? record.message : record.error;
      message = typeof text === 'string' ? text : '';
      code = numericCode(record.code);
    }
  } catch {
    // Not JSON: the raw text stands.
  }
  if (message.trim() === '') {
    message = `HTTP ${String(response.status)} ${response.statusText}`.trimEnd();
  }
  return new GameServerError(message, response.status, code);
}

export async function normalizeGameServerError(error: unknown): Promise<GameServerError> {
  if (error instanceof GameServerError) return error;
  if (isResponse(error)) return fromResponse(error);
  // Socket answers reject with { code, message }.
  if (typeof error === 'object' && error !== null && !(error instanceof Error)) {
    const record = error as { code?: unknown; message?: unknown };
    if (typeof record.message === 'string') {
      return new GameServerError(record.message, undefined, numericCode(record.code));
    }
    if (typeof Event !== 'undefined' && error instanceof Event) {
      return new GameServerError(`socket ${error.type}`);
    }
  }
  return new GameServerError(errorToText(error));
}

function codeAndText(error: unknown): { code: number | undefined; text: string } {
  const code =
    typeof error === 'object' && error !== null
      ? numericCode((error as { code?: unknown }).code)
      : undefined;
  return { code, text: errorToText(error).toLowerCase() };
}

const fatalTexts = [
  'upload_token',
  'invalid token',
  'token invalid',
  'expired',
  'game_session',
  'session invalid',
  'session expired',
  'session closed',
  'not present in match',
  'not in match',
  'match not in game phase',
  'out-of-order',
];

// Network failures are worded differently by Chromium, WebKit and Node's fetch.
const transientTexts = [
  'timeout',
  'timed out',
  'network',
  'failed to fetch',
  'load failed',
  'fetch failed',
  'tempor',
  'unavailable',
];

export function isFatalUploadError(error: unknown): boolean {
  const { code, text } = codeAndText(error);
  if (code === 7 || code === 9) return true;
  return fatalTexts.some((needle) => text.includes(needle));
}

export function isTransientUploadError(error: unknown): boolean {
  const { code, text } = codeAndText(error);
  if (code === 7 || code === 9) return false;
  return transientTexts.some((needle) => text.includes(needle));
}

// The text a log line or a stored error shows for any failure of a game-server call.
export async function gameServerErrorText(error: unknown): Promise<string> {
  return (await normalizeGameServerError(error)).message;
}
