// Page analytics through the script the entry document loads; a blocked or missing
// script turns every call into nothing.
interface Umami {
  identify(id: string, data?: Record<string, unknown>): void;
  track(event: string, data?: Record<string, unknown>): void;
}

declare global {
  interface Window {
    umami?: Umami;
  }
}

export function identify(uuid: string): void {
  try {
    window.umami?.identify(uuid);
  } catch {
    // Analytics never break the page.
  }
}

export function track(event: string, data?: Record<string, unknown>): void {
  try {
    window.umami?.track(event, data);
  } catch {
    // Analytics never break the page.
  }
}
