import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { createPinia, defineStore, setActivePinia } from 'pinia';
import { createApp, defineComponent, h, ref } from 'vue';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import {
  reportableAddress,
  reportableBreadcrumb,
  reportableTransactionEvent,
} from './crash-report-scrub';
import { startCrashReporter, crashReporterPiniaPlugin } from './crash-reporter';

const userId = '7f3c2a9e-41d2-4b8e-9c1a-5e6f7a8b9c0d';
const friendId = '0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9';
const personal = [
  'AliceDu75',
  userId,
  friendId,
  'salut bob',
  'secret-token',
  'alice@example.org',
  'BobLeBricoleur',
];

// The reporting service: every envelope the page sends, as text.
let sink: Server;
const envelopes: string[] = [];
let sinkPort = 0;

beforeAll(async () => {
  sink = createServer((request, response) => {
    const chunks: Buffer[] = [];
    request.on('data', (chunk: Buffer) => chunks.push(chunk));
    request.on('end', () => {
      envelopes.push(Buffer.concat(chunks).toString('utf8'));
      response.writeHead(200, { 'Access-Control-Allow-Origin': '*' }).end('{}');
    });
  });
  await new Promise<void>((resolve) => sink.listen(0, '127.0.0.1', resolve));
  sinkPort = (sink.address() as AddressInfo).port;
});

afterAll(async () => {
  await new Promise((resolve) => sink.close(resolve));
});

async function envelopeHolding(text: string): Promise<string> {
  for (let tries = 0; tries < 200; tries += 1) {
    const found = envelopes.find((envelope) => envelope.includes(text));
    if (found !== undefined) return found;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  throw new Error(`no report holding ${text} reached the service`);
}

describe('the report a component fault sends', () => {
  it('carries nothing personal: no props, console lines, clicked names, ids or queries', async () => {
    const PlayerAvatar = defineComponent({
      name: 'PlayerAvatar',
      props: { name: { type: String, required: true }, userId: { type: String, required: true } },
      setup() {
        return () => {
          throw new Error('the avatar could not be drawn');
        };
      },
    });
    const showAvatar = ref(false);
    const app = createApp(() =>
      h('div', [
        h('button', { title: 'BobLeBricoleur', id: 'invite' }, 'Invite'),
        showAvatar.value ? h(PlayerAvatar, { name: 'AliceDu75', userId }) : null,
      ]),
    );
    // Vue's own handler keeps the fault inside the test once the library has reported it.
    app.config.errorHandler = () => undefined;
    const pinia = createPinia();
    pinia.use(crashReporterPiniaPlugin());
    app.use(pinia);
    setActivePinia(pinia);
    await startCrashReporter(
      app,
      `http://0123456789abcdef0123456789abcdef@127.0.0.1:${String(sinkPort)}/4`,
    );
    const root = document.createElement('div');
    document.body.appendChild(root);
    app.mount(root);

    const chatDock = defineStore('chatDock', {
      state: () => ({
        sessions: [{ peer: 'BobLeBricoleur' }],
        drafts: { [friendId]: 'salut bob' },
      }),
      actions: {
        openSession(peer: string) {
          this.sessions.push({ peer });
        },
      },
    })();
    chatDock.openSession('AliceDu75');
    console.info(`friend request from AliceDu75 (${userId})`);
    window.history.pushState({}, '', `/main/profile/AliceDu75?token=secret-token#${friendId}`);
    document.getElementById('invite')?.click();
    await fetch(
      `http://127.0.0.1:${String(sinkPort)}/v2/user/${friendId}/friends?ids=${userId}&token=secret-token`,
    );

    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    showAvatar.value = true;

    const report = await envelopeHolding('the avatar could not be drawn');
    for (const value of personal) expect(report).not.toContain(value);
    expect(report).not.toContain('propsData');
    expect(report).toContain('"infer_ip":"never"');
    expect(report).toContain('PlayerAvatar');
    expect(report).toContain('Store: chatDock | Action: openSession');
    expect(report).toContain('/v2/user/:id/friends');
    for (const query of ['token=', 'ids=']) expect(report).not.toContain(query);
    document.body.removeChild(root);
  });
});

describe('what a report keeps of an address', () => {
  it.each([
    [`https://api.example/v2/user/${userId}?ids=${friendId}#x`, 'https://api.example/v2/user/:id'],
    ['tavrix-app://localhost/main/profile/alice', 'tavrix-app://localhost/main/profile/:id'],
    ['/main/player/bob/stats', '/main/player/:id/stats'],
    ['https://alice:pw@api.example/api/v1/news/latest', 'https://api.example/api/v1/news/latest'],
    ['/v2/rpc/submit_solo_score_rpc?unwrap', '/v2/rpc/submit_solo_score_rpc'],
    ['/v2/channel/2.abc.def/messages', '/v2/channel/:id/messages'],
    ['/main/library/afm2', '/main/library/:id'],
    ['/main/library/Caf%C3%A9', '/main/library/:id'],
  ])('keeps %s as %s', (address, kept) => {
    expect(reportableAddress(address)).toBe(kept);
  });

  it.each([
    [{ category: 'console', message: `from ${userId}` }],
    [{ category: 'ui.click', message: 'button[title="AliceDu75"]' }],
    [{ category: 'pinia.action', message: 'Store: chatDock | Action: open AliceDu75' }],
    [{ category: 'sentry.event', message: 'AliceDu75' }],
  ])('drops the breadcrumb %o', (breadcrumb) => {
    expect(reportableBreadcrumb(breadcrumb)).toBeNull();
  });

  it('keeps only the method, status and reportable address of a request', () => {
    expect(
      reportableBreadcrumb({
        category: 'fetch',
        type: 'http',
        data: {
          method: 'POST',
          status_code: 200,
          url: `http://127.0.0.1:7350/v2/friend?ids=${userId}`,
          request_body_size: 12,
          'http.query': `?ids=${userId}`,
        },
      }),
    ).toEqual({
      category: 'fetch',
      type: 'http',
      data: { method: 'POST', status_code: 200, url: 'http://127.0.0.1:7350/v2/friend' },
    });
  });

  it('names a trace and its requests without ids or queries', () => {
    const span = (op: string, description: string, data: Record<string, string>) => ({
      op,
      description,
      data,
      span_id: '1',
      trace_id: '2',
      start_timestamp: 0,
      status: 'ok',
    });
    const trace = reportableTransactionEvent({
      type: 'transaction',
      transaction: '/main/profile/AliceDu75',
      request: { url: 'tavrix-app://localhost/main/profile/AliceDu75?tab=2', headers: { a: 'b' } },
      spans: [
        span('http.client', `GET http://127.0.0.1:7350/v2/user?ids=${userId}`, {
          url: `http://127.0.0.1:7350/v2/user?ids=${userId}`,
          'http.query': `?ids=${userId}`,
          'http.method': 'GET',
        }),
        span('resource.img', `https://api.example/media/${friendId}/a.png`, {}),
      ],
    });
    const sent = JSON.stringify(trace);
    for (const value of personal) expect(sent).not.toContain(value);
    expect(trace.transaction).toBe('/main/profile/:id');
    expect(trace.spans[0]?.description).toBe('GET http://127.0.0.1:7350/v2/user');
    expect(trace.spans[0]?.data).toEqual({
      'http.method': 'GET',
      url: 'http://127.0.0.1:7350/v2/user',
    });
    expect(trace.spans[1]?.description).toBe('https://api.example/media/:id/:id');
  });
});
