// Virtual pads of an automation run: attached through the program's socket, they reach the page
// as `gamepad-event`s through the same SDL path as a real pad.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { explained, limits, pageStarted, startApp } from '../harness.mjs';
import { connectVirtualPads, recordGamepadEvents } from '../virtual-pad.mjs';

describe('virtual pads', () => {
  let app;
  let pads;
  let seen;
  // The events the page got from one pad since the from-th event, as "kind button".
  const eventsOf = async (guid, from = 0) =>
    (await seen.events())
      .slice(from)
      .filter((e) => e.uuid === guid)
      .map(({ kind, button }) => (button ? `${kind} ${button}` : kind));

  before(async () => {
    app = await startApp();
    await explained(app, async () => {
      await app.driver.wait(
        pageStarted(),
        limits.pageLoadMs,
        'the page to start',
      );
      seen = await recordGamepadEvents(app.driver);
      pads = await connectVirtualPads(app);
    });
  });

  after(async () => {
    pads?.close();
    await app?.stop();
  });

  it('sends the connection, a button, a stick and the disconnection to the page', () =>
    explained(app, async () => {
      const { guid } = await pads.attach('p1', 'xbox');
      assert.match(guid, /^[0-9a-f]{32}$/);
      const connected = await seen.waitFor(
        'connected',
        (e) => e.kind === 'connected' && e.uuid === guid,
      );
      assert.equal(connected.name, 'Xbox 360 Controller');
      const pad = { gamepad_id: connected.gamepad_id, uuid: guid };

      await pads.press('p1', 'South');
      await seen.waitFor(
        'South pressed',
        (e) => e.kind === 'button_pressed' && e.button === 'South',
      );
      await pads.release('p1', 'South');
      await seen.waitFor(
        'South released',
        (e) => e.kind === 'button_released' && e.button === 'South',
      );
      await pads.axis('p1', 'leftx', -32768);
      await seen.waitFor(
        'the stick to the left',
        (e) => e.kind === 'button_pressed' && e.button === 'LeftStickLeft',
      );
      await pads.detach('p1');
      await seen.waitFor('disconnected', (e) => e.kind === 'disconnected' && e.uuid === guid);

      // The held stick is let go as the pad goes, and every event names this pad.
      assert.deepEqual(await eventsOf(guid), [
        'connected',
        'button_pressed South',
        'button_released South',
        'button_pressed LeftStickLeft',
        'button_released LeftStickLeft',
        'disconnected',
      ]);
      for (const event of (await seen.events()).filter((e) => e.uuid === guid)) {
        assert.equal(event.gamepad_id, pad.gamepad_id);
      }
    }));

  it('taps a button and a d-pad direction: each press and its release once, in that order', () =>
    explained(app, async () => {
      // A pad of the same kind as one before it gets its guid again.
      const from = (await seen.events()).length;
      const { guid } = await pads.attach('tapper', 'xbox');
      await seen.waitFor('the tapping pad', (e) => e.kind === 'connected' && e.uuid === guid);
      await pads.tap('tapper', 'South');
      await pads.tap('tapper', 'DPadRight');
      await seen.waitFor(
        'DPadRight released',
        (e) => e.uuid === guid && e.kind === 'button_released' && e.button === 'DPadRight',
      );
      await pads.detach('tapper');
      await seen.waitFor('the tapping pad gone', (e) => e.kind === 'disconnected' && e.uuid === guid);
      assert.deepEqual(await eventsOf(guid, from), [
        'connected',
        'button_pressed South',
        'button_released South',
        'button_pressed DPadRight',
        'button_released DPadRight',
        'disconnected',
      ]);
    }));

  it('names a PlayStation pad as SDL knows it, and a name of the test’s own', () =>
    explained(app, async () => {
      const { guid: ps } = await pads.attach('ps', 'playstation');
      const { guid: own } = await pads.attach('own', 'xbox', {
        name: 'Cabinet Pad',
        vendor: 0x1234,
        product: 0x5678,
      });
      const first = await seen.waitFor(
        'the PlayStation pad',
        (e) => e.kind === 'connected' && e.uuid === ps,
      );
      const second = await seen.waitFor(
        'the named pad',
        (e) => e.kind === 'connected' && e.uuid === own,
      );
      assert.equal(first.name, 'PS4 Controller');
      assert.equal(second.name, 'Cabinet Pad');
      await pads.detach('ps');
      await pads.detach('own');
    }));

  it('refuses bad requests with the reason and keeps serving', () =>
    explained(app, async () => {
      await assert.rejects(pads.press('nobody', 'South'), /no pad nobody is attached/);
      await assert.rejects(pads.request({ op: 'jump', id: 'p1' }), /unknown op "jump"/);
      await assert.rejects(pads.attach('p2', 'gamecube'), /unknown kind "gamecube"/);
      await pads.attach('p2', 'xbox');
      await assert.rejects(pads.attach('p2', 'xbox'), /the pad p2 is attached already/);
      await assert.rejects(pads.press('p2', 'LeftStickLeft'), /unknown button "LeftStickLeft"/);
      // An Xbox 360 pad has no paddles.
      await assert.rejects(pads.press('p2', 'Z'), /the pad has no button Z/);
      await pads.detach('p2');
    }));
});
