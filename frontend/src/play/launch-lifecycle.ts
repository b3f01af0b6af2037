// One VPX launch at a time, for a solo game and a match game alike. A launch's steps go on
// only while it is current: every wait goes through its guard, which ends the step once a
// newer launch, a cleanup or the controller's end has overtaken it. Its end lets go of its
// listeners and stops the VPX it started, also one whose start answers only afterwards; the
// next launch starts once that VPX is gone.
//
// Each VPX event reaches the launch whose VPX sent it, never a later one. The native side sends
// VPX_SOLO_ENDED last of a VPX's events and takes the next start only once it was sent: so the
// events come one VPX after the other. VPX_READY belongs to the last launch that asked for a
// start and has neither come up nor gone; every other event to the VPX that came up, or, while
// none is up, to that launch (a VPX gone at once may end before its VPX_READY is sent).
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
  // A listener of the launch under a name: it replaces the one of that name, hears only the
  // events of this launch's VPX while the launch is current, and goes with its end. A request
  // while one of that name registers shares it.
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

interface Heard {
  event: NativeEventName;
  once: boolean;
  handler: (payload: unknown) => void;
}

// What the launcher needs of a launch to hand it its VPX's events.
interface Owner {
  gone: () => boolean;
  cameUp: () => void;
  markGone: () => void;
  hear: (event: NativeEventName, payload: unknown) => void;
  listens: () => boolean;
}

function deferred() {
  let resolve: () => void = () => undefined;
  const promise = new Promise<void>((done) => {
    resolve = done;
  });
  return { promise, resolve };
}

// The bridge listeners of a launcher, one per event, held while a launch needs them.
function createRoutes(
  listen: Listen,
  dispatch: (event: NativeEventName, payload: unknown) => void,
  registered: () => void,
) {
  const routes = new Map<NativeEventName, Unlisten>();
  const registering = createSingleFlight();
  let pending = 0;
  return {
    ensure(event: NativeEventName): Promise<void> {
      if (routes.has(event)) return Promise.resolve();
      return registering.run(event, async () => {
        pending += 1;
        try {
          const unlisten = await listen(event, (payload) => {
            dispatch(event, payload);
          });
          routes.set(event, unlisten);
        } finally {
          pending -= 1;
          registered();
        }
      });
    },
    releaseAll(): void {
      for (const unlisten of routes.values()) unlisten();
      routes.clear();
    },
    idle: () => pending === 0,
  };
}

interface LaunchContext {
  deps: LauncherDeps;
  previous: Promise<void>;
  ensureRoute: (event: NativeEventName) => Promise<void>;
  // The start of this launch goes to the native side.
  starting: (owner: Owner) => void;
  changed: () => void;
}

function createLaunch(context: LaunchContext) {
  const { deps, previous } = context;
  let ended = false;
  let vpx: VpxState = 'none';
  // VPX_READY came: a VPX_SOLO_ENDED will follow the end of this VPX.
  let published = false;
  const heard = new Map<string, Heard>();
  const registering = createSingleFlight();
  const gone = deferred();
  const answered = deferred();
  const letGo = deferred();
  let startBegun = false;
  let stopping: Promise<void> | null = null;

  const current = () => !ended;

  const owner: Owner = {
    gone: () => vpx === 'gone',
    cameUp: () => {
      published = true;
    },
    markGone: () => {
      vpx = 'gone';
      gone.resolve();
    },
    hear: (event, payload) => {
      if (ended) return;
      for (const [name, entry] of Array.from(heard)) {
        if (entry.event !== event || heard.get(name) !== entry) continue;
        if (entry.once) heard.delete(name);
        entry.handler(payload);
      }
    },
    listens: () => heard.size > 0,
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
    if (heard.delete(name)) context.changed();
  }

  function register<E extends NativeEventName>(
    once: boolean,
    name: string,
    event: E,
    handler: (payload: NativeEventPayloads[E]) => void,
  ): Promise<void> {
    return registering.run(name, async () => {
      await context.ensureRoute(event);
      if (ended) throw new LaunchOvertaken();
      // The old one goes, so that no event is heard twice.
      heard.set(name, { event, once, handler: handler as (payload: unknown) => void });
    });
  }

  async function stopVpx(): Promise<void> {
    try {
      await deps.stopVpx();
    } catch (error) {
      deps.onStopFailed(error);
    }
  }

  async function start(args: SoloLaunchArgs): Promise<void> {
    await step(previous);
    startBegun = true;
    try {
      // Whose VPX came up and went is followed from before the start.
      await step(
        Promise.all([context.ensureRoute('VPX_READY'), context.ensureRoute('VPX_SOLO_ENDED')]),
      );
      vpx = 'starting';
      context.starting(owner);
      try {
        await deps.startVpx(args);
      } catch (error) {
        // A VPX that was published ends through its watcher; one that was not is gone.
        if (!published) owner.markGone();
        context.changed();
        throw ended ? new LaunchOvertaken() : error;
      }
      if (!owner.gone()) vpx = 'up';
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
    // Stopped and answered without coming up: nothing more comes of it.
    if (!published) {
      owner.markGone();
      context.changed();
    }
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
    letGo.resolve();
  }

  function end(): Promise<void> {
    if (stopping) return stopping;
    ended = true;
    heard.clear();
    context.changed();
    stopping = vpx === 'starting' || vpx === 'up' ? stopVpx() : Promise.resolve();
    void stopping.then(settle);
    return stopping;
  }

  const launch: Launch = {
    current,
    step,
    run,
    listen: (name, event, handler) => register(false, name, event, handler),
    once: (name, event, handler) => register(true, name, event, handler),
    drop,
    start,
    end,
  };
  return { launch, owner, letGo: letGo.promise };
}

// The launches of one controller: one current at a time.
export function createLauncher(deps: LauncherDeps) {
  let current: { launch: Launch; owner: Owner } | null = null;
  let previous: Promise<void> = Promise.resolve();
  // The last launch that asked for a start and whose VPX has neither come up nor gone, and the
  // launch whose VPX is up.
  let awaited: Owner | null = null;
  let up: Owner | null = null;

  function dispatch(event: NativeEventName, payload: unknown): void {
    if (awaited?.gone()) awaited = null;
    const owner = event === 'VPX_READY' ? awaited : (up ?? awaited);
    if (owner === null) return;
    if (event === 'VPX_READY') {
      awaited = null;
      // The VPX before has ended, as the native side starts none beside another.
      if (up !== null && up !== owner) up.markGone();
      up = owner;
      owner.cameUp();
    } else if (event === 'VPX_SOLO_ENDED') {
      if (awaited === owner) awaited = null;
      if (up === owner) up = null;
      owner.markGone();
    }
    owner.hear(event, payload);
    changed();
  }

  const routes = createRoutes(deps.listen, dispatch, () => {
    changed();
  });

  // With no start under way, no VPX up and no launch listening, the bridge hears nothing here.
  function changed(): void {
    if (awaited?.gone()) awaited = null;
    if (awaited !== null || up !== null) return;
    if (current !== null && current.owner.listens()) return;
    if (!routes.idle()) return;
    routes.releaseAll();
  }

  const context = (): LaunchContext => ({
    deps,
    previous,
    ensureRoute: (event) => routes.ensure(event),
    starting: (owner) => {
      awaited = owner;
    },
    changed,
  });

  // A new launch, which overtakes the current one.
  function begin(): Launch {
    void current?.launch.end();
    const made = createLaunch(context());
    previous = made.letGo;
    current = { launch: made.launch, owner: made.owner };
    return made.launch;
  }

  return {
    begin,
    // The current launch, or null when none is.
    current: (): Launch | null => (current?.launch.current() ? current.launch : null),
    end: (): Promise<void> => current?.launch.end() ?? Promise.resolve(),
  };
}
