// The settings file shared with the native build; Vite reads it at build time and
// compiles it into the page as __BUILD_SETTINGS__.

export interface BuildSettings {
  identifier: string;
  productName: string;
  version: string;
  crashReportDsn: string;
  updaterEndpoint: string;
  updaterPublicKey: string;
  packagePublicKeyFile: string;
  webApiHost: string;
  gameServerHost: string;
  gameServerPort: number;
  gameServerKey: string;
  // Whether the game server's client speaks HTTPS and WSS; on unless the file says false
  // (test builds point at a loopback server without TLS).
  gameServerTls: boolean;
  discordApplicationId: string;
  // The page-analytics service (an origin such as https://stats.example) and its site id;
  // empty turns the analytics script off.
  analyticsHost: string;
  analyticsSiteId: string;
  // The maker's help site, opened in the system browser; empty hides the help button.
  helpSiteUrl: string;
  // The maker's website, opened in the system browser from the home page.
  websiteUrl: string;
}

const stringKeys = [
  'identifier',
  'productName',
  'version',
  'crashReportDsn',
  'updaterEndpoint',
  'updaterPublicKey',
  'packagePublicKeyFile',
  'webApiHost',
  'gameServerHost',
  'gameServerKey',
  'discordApplicationId',
] as const satisfies readonly (keyof BuildSettings)[];

const optionalStringKeys = [
  'analyticsHost',
  'analyticsSiteId',
  'helpSiteUrl',
  'websiteUrl',
] as const satisfies readonly (keyof BuildSettings)[];

// Fails the build with the name of the first missing or mistyped key rather than
// shipping a page that breaks later on an undefined host.
export function parseBuildSettings(text: string, source = 'build-settings.json'): BuildSettings {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    throw new Error(`${source}: not valid JSON (${String(error)})`);
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    throw new Error(`${source}: expected a JSON object`);
  }
  const record = value as Record<string, unknown>;
  for (const key of stringKeys) {
    if (typeof record[key] !== 'string') {
      throw new Error(`${source}: "${key}" must be a string`);
    }
  }
  const port = record['gameServerPort'];
  if (typeof port !== 'number' || !Number.isInteger(port) || port < 0 || port > 65535) {
    throw new Error(`${source}: "gameServerPort" must be an integer port number`);
  }
  const settings = {} as Record<string, unknown>;
  for (const key of stringKeys) settings[key] = record[key];
  settings['gameServerPort'] = port;
  const tls = record['gameServerTls'] ?? true;
  if (typeof tls !== 'boolean') throw new Error(`${source}: "gameServerTls" must be true or false`);
  settings['gameServerTls'] = tls;
  for (const key of optionalStringKeys) {
    const value = record[key] ?? '';
    if (typeof value !== 'string') throw new Error(`${source}: "${key}" must be a string`);
    settings[key] = value;
  }
  return settings as unknown as BuildSettings;
}
