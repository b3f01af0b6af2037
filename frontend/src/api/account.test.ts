import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { startFakeWebApi, type FakeWebApi } from '../../../e2e/fake-web-api.mjs';
import { fetchAccount, fetchAccountStrict } from './account';
import { setApiBaseUrl } from './headers';
import { useAppState } from '../app-state/app-state';

let server: FakeWebApi | undefined;

beforeEach(() => {
  setActivePinia(createPinia());
});

afterEach(async () => {
  await server?.close();
  server = undefined;
});

async function account(answer: { status?: number; body?: unknown }) {
  server = await startFakeWebApi({ 'GET /api/v1/me': answer });
  setApiBaseUrl(server.url);
}

describe('account fetch', () => {
  it('stores a profile that has an id', async () => {
    await account({ body: { data: { id: 3, uuid: 'u', username: 'ann' } } });
    expect(await fetchAccount()).toMatchObject({ id: 3, username: 'ann' });
    expect(useAppState().userProfile).toMatchObject({ id: 3 });
  });

  const failures: { name: string; answer: { status?: number; body?: unknown } }[] = [
    { name: 'an answer without id', answer: { body: { data: { username: 'x' } } } },
    { name: 'a 401', answer: { status: 401, body: {} } },
  ];
  for (const c of failures) {
    it(`gives null for ${c.name} and leaves the store alone; the strict form throws`, async () => {
      await account(c.answer);
      useAppState().userProfile = { id: 'before' };
      expect(await fetchAccount()).toBeNull();
      expect(useAppState().userProfile).toEqual({ id: 'before' });
      await expect(fetchAccountStrict()).rejects.toThrow('Unauthorized');
    });
  }
});
