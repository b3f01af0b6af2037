import { describe, expect, it } from 'vitest';
import sharedSettingsText from '../../../build-settings.json?raw';
import { analyticsScriptTag, contentSecurityPolicy } from './page-policy';
import type { BuildSettings } from './build-settings';

const base: BuildSettings = {
  ...__BUILD_SETTINGS__,
  webApiHost: 'https://api.example.org',
  gameServerHost: 'game.example.org',
  gameServerPort: 443,
  crashReportDsn: 'https://0123456789abcdef0123456789abcdef@crash.example.org/1',
  analyticsHost: 'https://stats.example.org',
  analyticsSiteId: 'site-1',
};

function directive(policy: string, name: string): string[] {
  const found = policy.split('; ').find((part) => part.startsWith(`${name} `));
  return found ? found.split(' ').slice(1) : [];
}

describe('page policy', () => {
  it('allows scripts only from the page and the analytics host', () => {
    expect(directive(contentSecurityPolicy(base), 'script-src')).toEqual([
      "'self'",
      'https://stats.example.org',
    ]);
  });

  it('allows no frames of any origin', () => {
    expect(directive(contentSecurityPolicy(base), 'frame-src')).toEqual(["'none'"]);
    expect(directive(contentSecurityPolicy(base), 'child-src')).toEqual(["'none'"]);
  });

  it('allows workers only from the program itself', () => {
    expect(directive(contentSecurityPolicy(base), 'worker-src')).toEqual(["'self'"]);
  });

  it('allows connections only to the configured hosts', () => {
    expect(directive(contentSecurityPolicy(base), 'connect-src')).toEqual([
      "'self'",
      'https://api.example.org',
      'https://game.example.org:443',
      'wss://game.example.org:443',
      'https://crash.example.org',
      'https://stats.example.org',
    ]);
  });

  it('allows plain connections to a game server only on loopback', () => {
    const policy = contentSecurityPolicy({
      ...base,
      gameServerHost: '127.0.0.1',
      gameServerPort: 7350,
    });
    expect(directive(policy, 'connect-src')).toContain('ws://127.0.0.1:7350');
    expect(
      directive(contentSecurityPolicy(base), 'connect-src').some((s) => s.startsWith('ws:')),
    ).toBe(false);
  });

  it('loads pictures from the program, the media scheme and inline data only, never the network', () => {
    expect(directive(contentSecurityPolicy(base), 'img-src')).toEqual([
      "'self'",
      'data:',
      'blob:',
      'tavrix-asset:',
    ]);
  });

  it('has the shell send the same picture sources with every page it serves', () => {
    const shared = JSON.parse(sharedSettingsText) as { contentSecurityPolicy: string };
    expect(directive(shared.contentSecurityPolicy, 'img-src')).toEqual(
      directive(contentSecurityPolicy(__BUILD_SETTINGS__), 'img-src'),
    );
  });

  it('loads the analytics script with its site id, and nothing without a host', () => {
    expect(analyticsScriptTag(base)).toBe(
      '<script async defer src="https://stats.example.org/script.js" data-website-id="site-1"></script>',
    );
    expect(analyticsScriptTag({ ...base, analyticsHost: '' })).toBeNull();
    expect(directive(contentSecurityPolicy({ ...base, analyticsHost: '' }), 'script-src')).toEqual([
      "'self'",
    ]);
  });
});
