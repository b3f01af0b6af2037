// The session's game-server handler: connect, retry without end, publish the status.
import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { reactive } from 'vue';
import { waitUntil } from '../test/wait';
import NakamaHandler from './NakamaHandler.vue';
import { configureNakamaTimings, useNakamaState } from './nakama-state';
import { idlePresenceSources, setOnlineHooks, type PresenceSources } from './online-hooks';
import { startOnlineTest, type OnlineTest } from './test-support';

let online: OnlineTest;

const statusFrames = () =>
  online.fake.frames
    .filter((f) => f.dir === 'in' && 'status_update' in f.message)
    .map((f) => (f.message['status_update'] as { status: string }).status);

beforeEach(async () => {
  online = await startOnlineTest();
});

afterEach(async () => {
  await online.close();
});

describe('NakamaHandler', () => {
  it('retries a failed connection with its back-off until it connects', async () => {
    online.fake.failNext('/v2/account/authenticate/custom', { code: 14, message: 'down' }, 2);
    const wrapper = mount(NakamaHandler, { props: { backoffMs: [10, 20] } });
    const nakama = useNakamaState();
    expect(await waitUntil(() => nakama.isConnected)).toBe(true);
    const attempts = online.fake.requests.filter(
      (r) => r.path === '/v2/account/authenticate/custom',
    );
    expect(attempts).toHaveLength(3);
    wrapper.unmount();
    expect(nakama.isConnected).toBe(false);
  });

  it('publishes the player’s status when it changes, and again after a reconnection', async () => {
    const sources = reactive<PresenceSources>({ ...idlePresenceSources });
    setOnlineHooks({ presenceSources: () => sources });
    const wrapper = mount(NakamaHandler, { props: { backoffMs: [10] } });
    const nakama = useNakamaState();
    expect(await waitUntil(() => statusFrames().length === 1)).toBe(true);
    sources.soloStarting = true;
    sources.soloTableCode = 'afm';
    expect(await waitUntil(() => statusFrames().length === 2)).toBe(true);
    sources.soloInPlay = true;
    sources.soloStarting = false;
    online.fake.dropSocket(nakama.nakamaUserId ?? '');
    expect(await waitUntil(() => statusFrames().length === 3)).toBe(true);
    expect(statusFrames()).toEqual([
      '{"v":1,"s":"idle"}',
      '{"v":1,"s":"solo","t":"afm"}',
      '{"v":1,"s":"solo","t":"afm"}',
    ]);
    wrapper.unmount();
  });

  it('connects afresh once the reconnection loop gives up', async () => {
    configureNakamaTimings({ generalAttempts: 1 });
    const wrapper = mount(NakamaHandler, { props: { backoffMs: [10] } });
    const nakama = useNakamaState();
    expect(await waitUntil(() => nakama.isConnected)).toBe(true);
    online.fake.refuseConnections(1);
    online.fake.dropSocket(nakama.nakamaUserId ?? '');
    expect(
      await waitUntil(() => online.logLines().some((l) => l.includes('Giving up reconnecting'))),
    ).toBe(true);
    expect(await waitUntil(() => nakama.isConnected)).toBe(true);
    const starts = online.logLines().filter((l) => l.endsWith('Starting connection to Nakama'));
    expect(starts).toHaveLength(2);
    wrapper.unmount();
  });
});
