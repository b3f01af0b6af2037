import { describe, expect, it } from 'vitest';
import {
  decodeMatchData,
  decodeRpcAnswer,
  encodeMatchData,
  isPlayingPresence,
  parsePresence,
  presenceLabelKey,
  serializePresence,
  type PresenceStatus,
} from './codecs';
import { chatText, normalizeChatMessage } from './nakama-chat';
import { idlePresenceSources } from './online-hooks';
import { presenceFor } from './presence-publisher';

describe('presence status', () => {
  const parses: { text: unknown; status: PresenceStatus | null }[] = [
    {
      text: '{"v":1,"s":"solo","t":"afm"}',
      status: { version: 1, state: 'solo', tableCode: 'afm' },
    },
    {
      text: '{"v":1,"s":"match","t":" ","m":"m1"}',
      status: { version: 1, state: 'match', matchId: 'm1' },
    },
    { text: '{"v":1,"s":"away","t":5}', status: { version: 1, state: 'away' } },
    { text: '{"v":2,"s":"solo"}', status: null },
    { text: '{"v":1,"s":"dancing"}', status: null },
    { text: '[1]', status: null },
    { text: 'not json', status: null },
    { text: '   ', status: null },
    { text: 42, status: null },
  ];
  for (const { text, status } of parses) {
    it(`reads ${JSON.stringify(text)}`, () => {
      expect(parsePresence(text)).toEqual(status);
    });
  }

  it('writes the keys in the order v, s, t, m and leaves blanks out', () => {
    expect(serializePresence({ version: 1, state: 'lobby', matchId: 'm1', tableCode: 'afm' })).toBe(
      '{"v":1,"s":"lobby","t":"afm","m":"m1"}',
    );
    expect(serializePresence({ version: 1, state: 'idle', tableCode: ' ', matchId: '' })).toBe(
      '{"v":1,"s":"idle"}',
    );
  });

  const labels: { online: boolean; state: PresenceStatus['state'] | null; key: string }[] = [
    { online: false, state: 'solo', key: 'presence.offline' },
    { online: true, state: 'solo', key: 'presence.solo' },
    { online: true, state: 'lobby', key: 'presence.lobby' },
    { online: true, state: 'match', key: 'presence.match' },
    { online: true, state: 'away', key: 'presence.away' },
    { online: true, state: 'idle', key: 'presence.online' },
    { online: true, state: null, key: 'presence.online' },
  ];
  for (const { online, state, key } of labels) {
    it(`labels ${state ?? 'no status'} ${online ? 'online' : 'offline'} as ${key}`, () => {
      const status = state === null ? null : ({ version: 1, state } as const);
      expect(presenceLabelKey(online, status)).toBe(key);
    });
  }

  it('counts solo, lobby and match as playing', () => {
    const playing = (['idle', 'away', 'solo', 'lobby', 'match'] as const).filter((state) =>
      isPlayingPresence({ version: 1, state }),
    );
    expect(playing).toEqual(['solo', 'lobby', 'match']);
  });

  const idle = idlePresenceSources;
  const publishes = [
    { name: 'nothing going on', sources: idle, text: '{"v":1,"s":"idle"}' },
    {
      name: 'a starting solo game',
      sources: { ...idle, soloStarting: true, soloTableCode: 'afm' },
      text: '{"v":1,"s":"solo","t":"afm"}',
    },
    {
      name: 'a lobby',
      sources: {
        ...idle,
        inMatch: true,
        matchId: 'm1',
        matchPhase: 'COUNTDOWN',
        matchTableCode: 'mm',
      },
      text: '{"v":1,"s":"lobby","t":"mm","m":"m1"}',
    },
    {
      name: 'a match waiting for its end',
      sources: { ...idle, inMatch: true, matchId: 'm1', matchPhase: 'WAIT_FOR_END' },
      text: '{"v":1,"s":"match","m":"m1"}',
    },
  ];
  for (const { name, sources, text } of publishes) {
    it(`publishes ${name}`, () => {
      expect(serializePresence(presenceFor(sources))).toBe(text);
    });
  }
});

describe('match data and RPC answers', () => {
  it('round-trips a value and reads nothing or broken bytes as null', () => {
    expect(decodeMatchData(encodeMatchData({ ready: true, n: 'é' }))).toEqual({
      ready: true,
      n: 'é',
    });
    expect(decodeMatchData(new Uint8Array(0))).toBeNull();
    expect(decodeMatchData(null)).toBeNull();
    expect(decodeMatchData(new TextEncoder().encode('{oops'))).toBeNull();
  });

  it('encodes into a buffer of its own', () => {
    const bytes = encodeMatchData({ a: 1 });
    expect(bytes.byteOffset).toBe(0);
    expect(bytes.buffer.byteLength).toBe(bytes.length);
  });

  const answers: { name: string; answer: unknown; payload: unknown }[] = [
    { name: 'an object payload', answer: { id: 'x', payload: { a: 1 } }, payload: { a: 1 } },
    { name: 'a text payload', answer: { id: 'x', payload: '{"a":1}' }, payload: { a: 1 } },
    { name: 'a broken text', answer: { id: 'x', payload: '{a' }, payload: null },
    { name: 'an array', answer: { id: 'x', payload: '[1]' }, payload: null },
    { name: 'no payload', answer: { id: 'x' }, payload: null },
    { name: 'no answer', answer: null, payload: null },
  ];
  for (const { name, answer, payload } of answers) {
    it(`reads ${name}`, () => {
      expect(decodeRpcAnswer(answer)).toEqual(payload);
    });
  }
});

describe('chat messages', () => {
  const contents: { content: unknown; text: string }[] = [
    { content: { text: 'salut' }, text: 'salut' },
    { content: '{"text":"json"}', text: 'json' },
    { content: '{"other":1}', text: '' },
    { content: 'plain', text: 'plain' },
    { content: 5, text: '' },
    { content: undefined, text: '' },
  ];
  for (const { content, text } of contents) {
    it(`reads ${typeof content} content as "${text}"`, () => {
      expect(chatText(content)).toBe(text);
    });
  }

  it('gives a message without id a local one and marks its own messages', () => {
    expect(
      normalizeChatMessage({ sender_id: 'me', create_time: 't', content: { text: 'x' } }, 'me'),
    ).toEqual({
      messageId: 'local:me:t:x',
      senderId: 'me',
      username: '',
      text: 'x',
      createTime: 't',
      isSelf: true,
    });
    expect(normalizeChatMessage({ message_id: 'id1' }, null)).toMatchObject({
      messageId: 'id1',
      senderId: 'unknown',
      isSelf: false,
    });
  });
});
