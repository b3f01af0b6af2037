import { describe, expect, it } from 'vitest';
import sharedSettingsText from '../../../build-settings.json?raw';
import { parseBuildSettings } from './build-settings';

const valid = {
  identifier: 'app.example',
  productName: 'Tavrix',
  version: '1.2.3',
  crashReportDsn: '',
  updaterEndpoint: '',
  updaterPublicKey: '',
  packagePublicKeyFile: 'key.pem',
  webApiHost: 'http://127.0.0.1:9',
  gameServerHost: '127.0.0.1',
  gameServerPort: 7350,
  gameServerKey: 'k',
  discordApplicationId: '0',
};

describe('parseBuildSettings', () => {
  it('reads the shared settings file of the build', () => {
    const settings = parseBuildSettings(sharedSettingsText);
    expect(settings.productName).toBe('Tavrix');
    expect(settings.identifier).toMatch(/^[a-z0-9.-]+$/);
  });

  it('matches what the build compiled into the page', () => {
    expect(__BUILD_SETTINGS__).toEqual(parseBuildSettings(sharedSettingsText));
  });

  it('keeps only the known keys', () => {
    expect(parseBuildSettings(JSON.stringify({ ...valid, extra: 1 }))).toEqual({
      ...valid,
      gameServerTls: true,
      analyticsHost: '',
      analyticsSiteId: '',
      helpSiteUrl: '',
      websiteUrl: '',
    });
  });

  const refusals: { name: string; text: string; message: string }[] = [
    { name: 'not JSON', text: '{', message: 'test.json: not valid JSON' },
    { name: 'an array', text: '[]', message: 'test.json: expected a JSON object' },
    {
      name: 'a missing key',
      text: JSON.stringify({ ...valid, webApiHost: undefined }),
      message: 'test.json: "webApiHost" must be a string',
    },
    {
      name: 'a port out of range',
      text: JSON.stringify({ ...valid, gameServerPort: 70000 }),
      message: 'test.json: "gameServerPort" must be an integer port number',
    },
    {
      name: 'a TLS switch given as text',
      text: JSON.stringify({ ...valid, gameServerTls: 'no' }),
      message: 'test.json: "gameServerTls" must be true or false',
    },
    {
      name: 'a port given as text',
      text: JSON.stringify({ ...valid, gameServerPort: '7350' }),
      message: 'test.json: "gameServerPort" must be an integer port number',
    },
  ];
  for (const { name, text, message } of refusals) {
    it(`refuses ${name}`, () => {
      expect(() => parseBuildSettings(text, 'test.json')).toThrow(message);
    });
  }
});
