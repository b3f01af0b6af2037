// What the entry document carries from the build settings: its content security policy
// and the analytics script tag. Used by the build (vite.config.ts) and its tests.
import type { BuildSettings } from './build-settings';

const loopbackHosts = new Set(['127.0.0.1', 'localhost', '[::1]']);

function originOf(url: string): URL | null {
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed : null;
  } catch {
    return null;
  }
}

// Where the game server's client connects: HTTPS and WSS, plain forms only on loopback.
function gameServerSources(host: string, port: number): string[] {
  if (host === '') return [];
  const authority = `${host}:${String(port)}`;
  const secure = [`https://${authority}`, `wss://${authority}`];
  return loopbackHosts.has(host) ? [...secure, `http://${authority}`, `ws://${authority}`] : secure;
}

function analyticsOrigin(settings: BuildSettings): string | null {
  return settings.analyticsHost === '' ? null : (originOf(settings.analyticsHost)?.origin ?? null);
}

export function contentSecurityPolicy(settings: BuildSettings): string {
  const analytics = analyticsOrigin(settings);
  const connect = new Set<string>(["'self'"]);
  const api = originOf(settings.webApiHost);
  if (api) connect.add(api.origin);
  for (const source of gameServerSources(settings.gameServerHost, settings.gameServerPort)) {
    connect.add(source);
  }
  const dsn = originOf(settings.crashReportDsn);
  if (dsn) connect.add(dsn.origin);
  if (analytics) connect.add(analytics);
  const scripts = ["'self'", ...(analytics ? [analytics] : [])];
  // No picture loads from the network: the media cache fetches the service's, and its scheme
  // serves a copy only when the bytes are a picture within the bounds.
  const pictures = ["'self'", 'data:', 'blob:', 'tavrix-asset:'];
  return [
    "default-src 'self'",
    `script-src ${scripts.join(' ')}`,
    "style-src 'self' 'unsafe-inline'",
    `img-src ${pictures.join(' ')}`,
    "media-src 'self' data: blob: tavrix-asset:",
    "font-src 'self' data:",
    `connect-src ${Array.from(connect).join(' ')}`,
    "object-src 'none'",
    "base-uri 'self'",
    "form-action 'none'",
    // No frames: the bridge cannot tell which frame a message comes from.
    "frame-src 'none'",
    "child-src 'none'",
    // The Markdown renderer's worker, a script of the program's own.
    "worker-src 'self'",
  ].join('; ');
}

function escapeAttribute(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
}

export function analyticsScriptTag(settings: BuildSettings): string | null {
  const origin = analyticsOrigin(settings);
  if (origin === null || settings.analyticsSiteId === '') return null;
  return `<script async defer src="${escapeAttribute(`${origin}/script.js`)}" data-website-id="${escapeAttribute(settings.analyticsSiteId)}"></script>`;
}

export function cspMetaTag(settings: BuildSettings): string {
  return `<meta http-equiv="Content-Security-Policy" content="${escapeAttribute(contentSecurityPolicy(settings))}" />`;
}
