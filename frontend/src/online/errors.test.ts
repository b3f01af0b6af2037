import { describe, expect, it } from 'vitest';
import {
  GameServerError,
  isFatalUploadError,
  isTransientUploadError,
  normalizeGameServerError,
} from './errors';

describe('normalizeGameServerError', () => {
  const cases: { name: string; error: unknown; message: string; status?: number; code?: number }[] =
    [
      {
        name: 'a JSON error answer',
        error: new Response('{"code":5,"message":"not found","error":"x"}', { status: 404 }),
        message: 'not found',
        status: 404,
        code: 5,
      },
      {
        name: 'an older answer with only error',
        error: new Response('{"error":"old style"}', { status: 500 }),
        message: 'old style',
        status: 500,
      },
      {
        name: 'a text answer',
        error: new Response('bad gateway', { status: 502 }),
        message: 'bad gateway',
        status: 502,
      },
      {
        name: 'an empty answer',
        error: new Response('', { status: 503, statusText: 'Service Unavailable' }),
        message: 'HTTP 503 Service Unavailable',
        status: 503,
      },
      { name: 'a time-out text', error: 'Request timed out.', message: 'Request timed out.' },
      {
        name: 'a socket error',
        error: { code: 7, message: 'invalid code' },
        message: 'invalid code',
        code: 7,
      },
      { name: 'an Error', error: new Error('boom'), message: 'boom' },
    ];
  for (const { name, error, message, status, code } of cases) {
    it(`reads ${name}`, async () => {
      const normalized = await normalizeGameServerError(error);
      expect(normalized).toBeInstanceOf(GameServerError);
      expect(normalized.message).toBe(message);
      expect(normalized.status).toBe(status);
      expect(normalized.code).toBe(code);
    });
  }
});

describe('upload error classes', () => {
  const cases: { error: unknown; fatal: boolean; transient: boolean }[] = [
    { error: new GameServerError('x', 403, 7), fatal: true, transient: false },
    { error: new GameServerError('timeout', 400, 9), fatal: true, transient: false },
    ...[
      'upload_token missing',
      'Invalid Token',
      'token invalid',
      'session expired',
      'game_session not found',
      'session invalid',
      'session closed',
      'not present in match',
      'player not in match',
      'match not in game phase',
      'out-of-order seq',
    ].map((text) => ({ error: new Error(text), fatal: true, transient: false })),
    ...[
      'Request timed out.',
      'timeout',
      'network down',
      'Failed to fetch',
      'Load failed',
      'fetch failed',
      'temporarily refused',
      'service unavailable',
    ].map((text) => ({ error: text, fatal: false, transient: true })),
    { error: new GameServerError('bad dump', 400, 3), fatal: false, transient: false },
  ];
  for (const { error, fatal, transient } of cases) {
    it(`classes ${JSON.stringify(error instanceof Error ? error.message : error)}`, () => {
      expect(isFatalUploadError(error)).toBe(fatal);
      expect(isTransientUploadError(error)).toBe(transient);
    });
  }
});
