import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setI18nLocale } from '../i18n';
import type { Update } from '../native/updater';
import { BootError, runBoot, type BootDeps } from './boot-sequence';

interface Run {
  deps: BootDeps;
  messages: string[];
  calls: string[];
}

interface Offer {
  fails?: boolean;
  version?: string;
  staged?: boolean;
  appliesOnRestart?: boolean;
}

function update(calls: string[], fails = false, offer: Offer = {}): Update {
  return {
    version: offer.version ?? '3.1.0',
    currentVersion: '3.0.2',
    date: null,
    body: null,
    staged: offer.staged ?? false,
    appliesOnRestart: offer.appliesOnRestart ?? true,
    downloadAndInstall: () => {
      calls.push('downloadAndInstall');
      return fails ? Promise.reject(new Error('bad signature')) : Promise.resolve();
    },
  };
}

// Every check passes unless a case says otherwise.
function setup(overrides: (calls: string[]) => Partial<BootDeps> = () => ({})): Run {
  const calls: string[] = [];
  const record =
    <T>(name: string, value: T) =>
    () => {
      calls.push(name);
      return Promise.resolve(value);
    };
  const deps: BootDeps = {
    checkUpdate: record('checkUpdate', null),
    relaunch: record('relaunch', undefined),
    checkHealth: record('checkHealth', {}),
    checkMaintenance: record('checkMaintenance', { isMaintenanceActive: false }),
    maintenanceMessage: () => 'Back at noon',
    waitUntilMaintenanceEnds: record('waitUntilMaintenanceEnds', undefined),
    isFirstRun: record('isFirstRun', false),
    fetchAccount: record('fetchAccount', { id: 1, uuid: 'u-1' }),
    identify: (uuid) => calls.push(`identify ${uuid}`),
    accountKnown: () => calls.push('accountKnown'),
    checkInstallation: record('checkInstallation', {
      error: null,
      is_valid: true,
      vpinmameVersion: '3.6',
    }),
    checkFrameworkUpdate: (onStep) => {
      calls.push('checkFrameworkUpdate');
      onStep('checking');
      return Promise.resolve({ status: 'upToDate' as const });
    },
    notifyError: (text) => {
      calls.push(`notifyError ${text}`);
      return Promise.resolve();
    },
    loadInstalledTables: record('loadInstalledTables', undefined),
    setBooted: () => calls.push('setBooted'),
    delay: () => Promise.resolve(),
    ...overrides(calls),
  };
  return { deps, messages: [], calls };
}

async function boot(run: Run): Promise<unknown> {
  try {
    return await runBoot(run.deps, (message) => run.messages.push(message()));
  } catch (error) {
    return error;
  }
}

beforeEach(() => {
  setI18nLocale('fr');
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
});

const allMessages = [
  'Vérification des prérequis...',
  'Vérification des mises à jour...',
  'Vérification de la connexion au serveur...',
  'Vérification du mode maintenance...',
  'Vérification de la première exécution...',
  "Vérification de la connexion à l'application...",
  "Vérification de l'installation du framework...",
  'Vérification de la version du framework...',
];

describe('boot sequence', () => {
  const healthDown = new Error('connection refused');
  const cases: {
    name: string;
    deps?: (calls: string[]) => Partial<BootDeps>;
    outcome: unknown;
    cause?: unknown;
    messages?: string[];
    lastMessage?: string;
    calls?: string[];
    notCalled?: string[];
  }[] = [
    {
      name: 'everything answers',
      outcome: 'booted',
      messages: allMessages,
      calls: ['identify u-1', 'loadInstalledTables', 'setBooted'],
    },
    {
      name: 'an update is offered',
      deps: (calls) => ({ checkUpdate: () => Promise.resolve(update(calls)) }),
      outcome: 'restarting',
      messages: [
        'Vérification des prérequis...',
        'Vérification des mises à jour...',
        'Mise à jour en cours...',
        "Redémarrage de l'application...",
      ],
      calls: ['downloadAndInstall', 'relaunch'],
      notCalled: ['fetchAccount', 'setBooted'],
    },
    {
      name: 'an update that cannot be installed',
      deps: (calls) => ({ checkUpdate: () => Promise.resolve(update(calls, true)) }),
      outcome: 'booted',
      calls: ['downloadAndInstall', 'setBooted'],
      notCalled: ['relaunch'],
    },
    {
      name: 'an update this build can only stage',
      deps: (calls) => ({
        checkUpdate: () => Promise.resolve(update(calls, false, { appliesOnRestart: false })),
      }),
      outcome: 'booted',
      messages: [
        'Vérification des prérequis...',
        'Vérification des mises à jour...',
        'Mise à jour en cours...',
        ...allMessages.slice(2),
      ],
      calls: ['downloadAndInstall', 'identify u-1', 'setBooted'],
      notCalled: ['relaunch'],
    },
    {
      name: 'the offered update is already staged',
      deps: (calls) => ({
        checkUpdate: () =>
          Promise.resolve(update(calls, false, { appliesOnRestart: false, staged: true })),
      }),
      outcome: 'booted',
      messages: allMessages,
      notCalled: ['downloadAndInstall', 'relaunch'],
    },
    {
      name: 'an offer of the running version',
      deps: (calls) => ({
        checkUpdate: () => Promise.resolve(update(calls, false, { version: '3.0.2' })),
      }),
      outcome: 'booted',
      messages: allMessages,
      notCalled: ['downloadAndInstall', 'relaunch'],
    },
    {
      name: 'the update check fails',
      deps: () => ({ checkUpdate: () => Promise.reject(new Error('timeout')) }),
      outcome: 'booted',
      messages: allMessages,
    },
    {
      name: 'the service is unreachable',
      deps: () => ({ checkHealth: () => Promise.reject(healthDown) }),
      outcome: 'SERVER_UNREACHABLE',
      cause: healthDown,
      lastMessage: 'Vérification de la connexion au serveur...',
      notCalled: ['fetchAccount', 'setBooted'],
    },
    {
      name: 'the health request fails without an error',
      deps: () => ({ checkHealth: () => Promise.reject(undefined as unknown as Error) }),
      outcome: 'SERVER_UNREACHABLE',
      cause: new Error('health check failed'),
    },
    {
      name: 'the first maintenance check fails',
      deps: () => ({ checkMaintenance: () => Promise.reject(null) }),
      outcome: 'SERVER_UNREACHABLE',
      cause: new Error('maintenance check failed'),
      lastMessage: 'Vérification du mode maintenance...',
    },
    {
      name: 'maintenance is on at the start',
      deps: (calls) => ({
        checkMaintenance: () => Promise.resolve({ isMaintenanceActive: true }),
        waitUntilMaintenanceEnds: () => {
          calls.push('waitUntilMaintenanceEnds');
          return Promise.resolve();
        },
      }),
      outcome: 'booted',
      messages: [...allMessages.slice(0, 4), 'Back at noon', ...allMessages.slice(4)],
      calls: ['waitUntilMaintenanceEnds', 'setBooted'],
    },
    {
      name: 'a first run',
      deps: () => ({ isFirstRun: () => Promise.resolve(true) }),
      outcome: 'FIRST_RUN',
      calls: ['setBooted'],
      notCalled: ['fetchAccount', 'checkInstallation', 'accountKnown'],
    },
    {
      name: 'no signed-in account',
      deps: () => ({ fetchAccount: () => Promise.resolve(null) }),
      outcome: 'NOT_LOGGED_IN',
      calls: ['checkInstallation', 'setBooted'],
      notCalled: ['checkFrameworkUpdate', 'loadInstalledTables', 'accountKnown'],
    },
    {
      name: 'an invalid installation',
      deps: () => ({
        checkInstallation: () =>
          Promise.resolve({
            error: 'Impossible de trouver',
            is_valid: false,
            vpinmameVersion: null,
          }),
      }),
      outcome: 'FRAMEWORK_NOT_SETUP',
      cause: 'Impossible de trouver',
      notCalled: ['checkFrameworkUpdate', 'setBooted'],
    },
    {
      name: 'an unreadable VPinMAME version',
      deps: () => ({
        checkInstallation: () =>
          Promise.resolve({ error: null, is_valid: true, vpinmameVersion: null }),
      }),
      outcome: 'VPINMAME_NOT_FOUND',
      notCalled: ['checkFrameworkUpdate', 'setBooted'],
    },
    {
      name: 'a framework update that fails',
      deps: () => ({
        checkFrameworkUpdate: (onStep) => {
          onStep('checking');
          onStep('downloading');
          return Promise.reject(new Error('framework install failed at downloading: 404'));
        },
      }),
      outcome: 'booted',
      lastMessage: 'Mise à jour du framework Tavrix...',
      calls: [
        'notifyError La mise à jour du framework Tavrix a échoué, la version installée est conservée : framework install failed at downloading: 404',
        'loadInstalledTables',
        'setBooted',
      ],
    },
  ];

  for (const c of cases) {
    it(`handles ${c.name}`, async () => {
      const run = setup(c.deps);
      const outcome = await boot(run);
      if (outcome instanceof BootError) {
        expect(outcome.code).toBe(c.outcome);
        if ('cause' in c) expect(outcome.bootCause).toEqual(c.cause);
      } else {
        expect(outcome).toBe(c.outcome);
      }
      if (c.messages) expect(run.messages).toEqual(c.messages);
      if (c.lastMessage) expect(run.messages.at(-1)).toBe(c.lastMessage);
      for (const call of c.calls ?? []) expect(run.calls).toContain(call);
      for (const call of c.notCalled ?? []) expect(run.calls).not.toContain(call);
      // isBooted is set only on success or right before the wizard and the login.
      const booted = run.calls.includes('setBooted');
      expect(booted).toBe(['booted', 'FIRST_RUN', 'NOT_LOGGED_IN'].includes(String(c.outcome)));
    });
  }

  it('logs a staged update once, when it is staged, and not at the starts after it', async () => {
    const stagedLines = () =>
      vi.mocked(console.warn).mock.calls.filter((call) => String(call[0]).includes('staged'));
    await boot(
      setup((calls) => ({
        checkUpdate: () => Promise.resolve(update(calls, false, { appliesOnRestart: false })),
      })),
    );
    expect(stagedLines()).toHaveLength(1);
    expect(stagedLines()[0]?.join(' ')).toContain('3.1.0');
    await boot(
      setup((calls) => ({
        checkUpdate: () =>
          Promise.resolve(update(calls, false, { appliesOnRestart: false, staged: true })),
      })),
    );
    expect(stagedLines()).toHaveLength(1);
  });

  it('starts the update, health, maintenance and first-run checks together', async () => {
    const started: string[] = [];
    let releaseUpdate: (value: null) => void = () => undefined;
    const run = setup(() => ({
      checkUpdate: () => {
        started.push('update');
        return new Promise<null>((resolve) => {
          releaseUpdate = resolve;
        });
      },
      checkHealth: () => (started.push('health'), Promise.resolve({})),
      checkMaintenance: () => (
        started.push('maintenance'),
        Promise.resolve({ isMaintenanceActive: false })
      ),
      isFirstRun: () => (started.push('firstRun'), Promise.resolve(false)),
    }));
    const done = boot(run);
    await Promise.resolve();
    expect(started).toEqual(['update', 'health', 'maintenance', 'firstRun']);
    expect(run.messages.at(-1)).toBe('Vérification des mises à jour...');
    releaseUpdate(null);
    expect(await done).toBe('booted');
  });

  it('says the account is known while the installation and framework checks still run', async () => {
    let releaseInstallation: () => void = () => undefined;
    const run = setup((calls) => ({
      checkInstallation: () => {
        calls.push('checkInstallation');
        return new Promise((resolve) => {
          releaseInstallation = () => {
            resolve({ error: null, is_valid: true, vpinmameVersion: '3.6' });
          };
        });
      },
    }));
    const done = boot(run);
    await vi.waitFor(() => {
      expect(run.calls).toContain('accountKnown');
    });
    expect(run.calls).not.toContain('checkFrameworkUpdate');
    expect(run.calls.indexOf('accountKnown')).toBeGreaterThan(run.calls.indexOf('identify u-1'));
    releaseInstallation();
    expect(await done).toBe('booted');
    expect(run.messages).toEqual(allMessages);
  });

  it('keeps the splash for 1000 ms when the checks answer at once', async () => {
    vi.useFakeTimers();
    const run = setup(() => ({
      delay: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    }));
    let settled = false;
    const done = boot(run).then((value) => {
      settled = true;
      return value;
    });
    await vi.advanceTimersByTimeAsync(200);
    expect(run.calls).toContain('loadInstalledTables');
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(800);
    expect(await done).toBe('booted');
  });

  it('shows the framework steps under the spinner', async () => {
    const run = setup(() => ({
      checkFrameworkUpdate: (onStep) => {
        for (const step of ['checking', 'downloading', 'installing'] as const) onStep(step);
        return Promise.resolve({ status: 'upToDate' as const });
      },
    }));
    setI18nLocale('en');
    await boot(run);
    expect(run.messages.slice(-3)).toEqual([
      'Checking framework version...',
      'Updating the Tavrix framework...',
      'Updating the Tavrix framework...',
    ]);
  });
});
