// Virtual game pads in a program the harness started: the program (only when started with its
// automation flag) serves a socket in its runtime folder; the pads attached through it are SDL
// virtual joysticks, so the page gets the same `gamepad-event`s as from a real pad.
//
//   const pads = await connectVirtualPads(app);
//   const seen = await recordGamepadEvents(app.driver);
//   await pads.attach('p1', 'xbox');            // or 'playstation'; resolves with { guid }
//   await pads.press('p1', 'South');            // button names as gamepad-event names them
//   await pads.release('p1', 'South');
//   await pads.tap('p1', 'DPadRight');          // pressed and released at once
//   await pads.axis('p1', 'leftx', -32768);     // sticks -32768..32767, triggers 0..32767
//   await pads.detach('p1');
//   await seen.waitFor('the press', (e) => e.kind === 'button_pressed' && e.button === 'South');
//   pads.close();
import net from 'node:net';
import path from 'node:path';
import { waitFor } from './harness.mjs';

// The buttons a pad can press (SDL's controller buttons, by the names gamepad-event uses).
export const padButtons = Object.freeze([
  'South',
  'East',
  'West',
  'North',
  'Select',
  'Mode',
  'Start',
  'LeftThumb',
  'RightThumb',
  'LeftTrigger',
  'RightTrigger',
  'DPadUp',
  'DPadDown',
  'DPadLeft',
  'DPadRight',
  'C',
  'Z',
]);
// Moving these past half way presses LeftStickLeft, LeftStickRight, ... in gamepad-event; a
// trigger past about a third presses LeftTrigger2 / RightTrigger2.
export const padAxes = Object.freeze([
  'leftx',
  'lefty',
  'rightx',
  'righty',
  'lefttrigger',
  'righttrigger',
]);

export function virtualPadSocket(app) {
  return path.join(app.dirs.runtime, `${app.settings.identifier}.virtual-pads.sock`);
}

class VirtualPads {
  #socket;
  #buffer = '';
  #waiting = [];
  #closed;

  constructor(socket) {
    this.#socket = socket;
    socket.setEncoding('utf8');
    socket.on('data', (text) => {
      this.#buffer += text;
      for (let end = this.#buffer.indexOf('\n'); end >= 0; end = this.#buffer.indexOf('\n')) {
        const line = this.#buffer.slice(0, end);
        this.#buffer = this.#buffer.slice(end + 1);
        this.#waiting.shift()?.(line);
      }
    });
    const ended = () => {
      this.#closed ??= new Error('the virtual pad socket closed');
      for (const settle of this.#waiting.splice(0)) settle(undefined);
    };
    socket.on('error', (error) => {
      this.#closed = error;
      ended();
    });
    socket.on('close', ended);
  }

  // Sends one request line; resolves with the answer's fields, rejects with the program's error.
  request(message) {
    const what = `virtual pad ${message.op} ${message.id ?? ''}`.trim();
    if (this.#closed) return Promise.reject(new Error(`${what}: ${this.#closed.message}`));
    return new Promise((resolve, reject) => {
      this.#waiting.push((line) => {
        if (line === undefined) {
          reject(new Error(`${what}: ${this.#closed?.message ?? 'no answer'}`));
          return;
        }
        const { ok, error, ...fields } = JSON.parse(line);
        if (ok) resolve(fields);
        else reject(new Error(`${what}: ${error}`));
      });
      this.#socket.write(`${JSON.stringify(message)}\n`);
    });
  }

  // kind: 'xbox' (an Xbox 360 pad) or 'playstation' (a DualShock 4); vendor, product and name
  // override what SDL is told. Resolves with { guid }, the pad's SDL guid.
  attach(id, kind = 'xbox', { vendor, product, name } = {}) {
    return this.request({ op: 'attach', id, kind, vendor, product, name });
  }

  press(id, button) {
    return this.request({ op: 'press', id, button });
  }

  release(id, button) {
    return this.request({ op: 'release', id, button });
  }

  // A press and its release in one turn of the program's pad thread: as short a press as a
  // pad can make, however long this process takes between two requests.
  tap(id, button) {
    return this.request({ op: 'tap', id, button });
  }

  axis(id, axis, value) {
    return this.request({ op: 'axis', id, axis, value });
  }

  detach(id) {
    return this.request({ op: 'detach', id });
  }

  close() {
    this.#socket.end();
  }
}

// Connects to the virtual pads of a program started by startApp(), once it serves them.
export async function connectVirtualPads(app, { timeoutMs = 10_000 } = {}) {
  const file = virtualPadSocket(app);
  const socket = await waitFor(
    `the virtual pad socket ${file}`,
    () =>
      new Promise((resolve, reject) => {
        const attempt = net.connect(file);
        attempt.once('connect', () => {
          attempt.off('error', reject);
          resolve(attempt);
        });
        attempt.once('error', reject);
      }),
    { timeoutMs },
  );
  return new VirtualPads(socket);
}

// Records the `gamepad-event`s the page receives from now on, through the page's own bridge.
// A reload or restart of the page ends the recording.
export async function recordGamepadEvents(driver) {
  await driver.executeScript(`
    if (!window.__virtualPadEvents) {
      window.__virtualPadEvents = [];
      window.__TAVRIX__.listen('gamepad-event', (message) => window.__virtualPadEvents.push(message.payload));
    }`);
  const events = () => driver.executeScript('return window.__virtualPadEvents.slice()');
  return {
    events,
    // Resolves with the first recorded event that matches.
    waitFor: (what, match, { timeoutMs = 10_000 } = {}) =>
      waitFor(`the page to get gamepad-event ${what}`, async () => (await events()).find(match), {
        timeoutMs,
      }),
  };
}
