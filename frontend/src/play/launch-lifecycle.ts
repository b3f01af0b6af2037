// One VPX launch at a time, for a solo game and a match game alike. A launch's steps go on
// only while it is current: every wait goes through its guard, which ends the step once a
// newer launch, a cleanup or the controller's end has overtaken it. Its end lets go of its
// listeners and stops the VPX it started, also one whose start answers only afterwards; the
// next launch starts once that VPX is gone.
import { createSingleFlight } from '../lib/single-flight';
import type { Unlisten } from '../native/bridge';
import type { NativeEventName, NativeEventPayloads } from '../native/events';
import type { SoloLaunchArgs } from './vpx-launch';

export type Listen = <E extends NativeEventName>(
  event: E,
  handler: (payload: NativeEventPayloads[E]) => void,
) => Promise<Unlisten>;

// Thrown by a guarded wait of a launch that is no longer current.
class LaunchOvertaken extends Error {
  constructor() {
    super('The launch was overtaken');
    this.name = 'LaunchOvertaken';
  }
}

export function isOvertaken(error: unknown): error is LaunchOvertaken {
  return error instanceof LaunchOvertaken;
}

interface LauncherDeps {
  listen: Listen;
  once: Listen;
  startVpx: (args: SoloLaunchArgs) => Promise<unknown>;
  stopVpx: () => Promise<unknown>;
  onStopFailed: (error: unknown) => void;
  // How long the next launch waits for the end of a stopped VPX that never reports it.
  goneBoundMs?: number;
}

export interface Launch {
  current: () => boolean;
  // The work's outcome while the launch is current; LaunchOvertaken once it is not.
  step: <T>(work: Promise<T>) => Promise<T>;
  // Runs a continuation of the launch, for which an overtaken launch is a quiet end.
  run: (work: () => Promise<void>) => Promise<void>;
  // A listener of the launch under a name: it replaces the one of that name, hears only
  // while the launch is current and goes with its end. A request while one of that name
  // registers shares it; the events of the launch before are not heard.
  listen: <E extends NativeEventName>(
    name: string,
    event: E,
    handler: (payload: NativeEventPayloads[E]) => void,
  ) => Promise<void>;
  once: <E extends NativeEventName>(
    name: string,
    event: E,
    handler: (payload: NativeEventPayloads[E]) => void,
  ) => Promise<void>;
  drop: (name: string) => void;
  // Starts VPX once the previous launch's VPX is gone.
  start: (args: SoloLaunchArgs) => Promise<void>;
  // Ends the launch; resolves once the stop of a VPX it started has answered.
  end: () => Promise<void>;
}

type VpxState = 'none' | 'starting' | 'up' | 'gone';

function deferred() {
  let resolve: () => void = () => undefined;
  const promise = new Promise<void>((done) => {
    resolve = done;
  });
  return { promise, resolve };
}

function createLaunch(deps: LauncherDeps, previous: Promise<void>) {
  let ended = false;
  let vpx: VpxState = 'none';
  // VPX_READY came: a VPX_SOLO_ENDED will follow the end of this VPX.
  let published = false;
  const listeners = new Map<string, Unlisten>();
  const registering = createSingleFlight();
  const watching: Unlisten[] = [];
  const gone = deferred();
  const answered = deferred();
  const letGo = deferred();
  let startBegun = false;
  let stopping: Promise<void> | null = null;

  const current = () => !ended;
  const markGone = () => {
    vpx = 'gone';
    gone.resolve();
    for (const unlisten of watching.splice(0)) unlisten();
  };
  const cameUp = () => {
    if (vpx === 'starting') vpx = 'up';
  };
  const markSeen = (event: NativeEventName) => {
    if (event === 'VPX_READY') published = true;
    if (event === 'VPX_SOLO_ENDED') markGone();
  };

  async function step<T>(work: Promise<T>): Promise<T> {
    let value: T;
    try {
      value = await work;
    } catch (error) {
      if (ended) throw new LaunchOvertaken();
      throw error;
    }
    if (ended) throw new LaunchOvertaken();
    return value;
  }

  async function run(work: () => Promise<void>): Promise<void> {
    try {
      await work();
    } catch (error) {
      if (!isOvertaken(error)) throw error;
    }
  }

  function drop(name: string): void {
    const unlisten = listeners.get(name);
    listeners.delete(name);
    unlisten?.();
  }

  function register<E extends NativeEventName>(
    how: Listen,
    name: string,
    event: E,
    handler: (payload: NativeEventPayloads[E]) => void,
  ): Promise<void> {
    return registering.run(name, async () => {
      // The events of the VPX before are not this launch's.
      await previous;
      if (ended) throw new LaunchOvertaken();
      // The old one goes first, so that no event is heard twice.
      drop(name);
      let unlisten: Unlisten | null = null;
      unlisten = await how(event, (payload) => {
        if (ended) return;
        markSeen(event);
        if (how === deps.once && listeners.get(name) === unlisten) listeners.delete(name);
        handler(payload);
      });
      if (!current()) {
        unlisten();
        throw new LaunchOvertaken();
      }
      listeners.set(name, unlisten);
    });
  }

  async function stopVpx(): Promise<void> {
    try {
      await deps.stopVpx();
    } catch (error) {
      deps.onStopFailed(error);
    }
  }

  // The launch's own watch of its VPX, kept past its end: whether it came up and went.
  async function watchVpx(): Promise<void> {
    for (const [how, event] of [
      [deps.listen, 'VPX_READY'],
      [deps.listen, 'VPX_SOLO_ENDED'],
    ] as const) {
      watching.push(
        await how(event, () => {
          markSeen(event);
        }),
      );
    }
  }

  async function start(args: SoloLaunchArgs): Promise<void> {
    await step(previous);
    startBegun = true;
    try {
      await step(watchVpx());
      vpx = 'starting';
      try {
        await deps.startVpx(args);
      } catch (error) {
        // A VPX that was published ends through its watcher; one that was not is gone.
        if (!published) markGone();
        throw ended ? new LaunchOvertaken() : error;
      }
      cameUp();
      if (!current()) {
        // The start answered for a launch overtaken meanwhile: its VPX is no one's.
        await stopVpx();
        throw new LaunchOvertaken();
      }
    } finally {
      answered.resolve();
    }
  }

  async function settle(): Promise<void> {
    await previous;
    if (startBegun) await answered.promise;
    if (published && vpx !== 'gone') {
      let timer: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([
        gone.promise,
        new Promise<void>((resolve) => {
          timer = setTimeout(resolve, deps.goneBoundMs ?? 5000);
        }),
      ]);
      clearTimeout(timer);
    }
    for (const unlisten of watching.splice(0)) unlisten();
    letGo.resolve();
  }

  function end(): Promise<void> {
    if (stopping) return stopping;
    ended = true;
    for (const name of Array.from(listeners.keys())) drop(name);
    stopping = vpx === 'starting' || vpx === 'up' ? stopVpx() : Promise.resolve();
    void stopping.then(settle);
    return stopping;
  }

  const launch: Launch = {
    current,
    step,
    run,
    listen: (name, event, handler) => register(deps.listen, name, event, handler),
    once: (name, event, handler) => register(deps.once, name, event, handler),
    drop,
    start,
    end,
  };
  return { launch, letGo: letGo.promise };
}

// The launches of one controller: one current at a time.
export function createLauncher(deps: LauncherDeps) {
  let current: Launch | null = null;
  let previous: Promise<void> = Promise.resolve();

  // A new launch, which overtakes the current one.
  function begin(): Launch {
    void current?.end();
    const made = createLaunch(deps, previous);
    previous = made.letGo;
    current = made.launch;
    return made.launch;
  }

  return {
    begin,
    // The current launch, or null when none is.
    current: (): Launch | null => (current?.current() ? current : null),
    end: (): Promise<void> => current?.end() ?? Promise.resolve(),
  };
}
