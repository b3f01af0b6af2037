import { currentLocaleCode } from '../i18n';
import { getApiKey, getDeviceId } from './credentials';

// The headers of every request to the service, read at the moment of the request.
export function apiHeaders(): Record<string, string> {
  const headers: Record<string, string> = { Accept: 'application/json' };
  const key = getApiKey();
  if (key !== null) headers['Authorization'] = `Bearer ${key}`;
  const device = getDeviceId();
  if (device !== null) headers['X-Device-ID'] = device;
  headers['X-App-Locale'] = currentLocaleCode();
  return headers;
}

let baseUrl = __BUILD_SETTINGS__.webApiHost;

export function apiBaseUrl(): string {
  return baseUrl.replace(/\/+$/, '');
}

// Points the page at another service address (tests use a loopback one).
export function setApiBaseUrl(url: string): void {
  baseUrl = url;
}
