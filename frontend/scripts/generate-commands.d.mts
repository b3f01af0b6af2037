export function contractText(manifest: unknown): string | { error: string };
export function generated(path: string): string | { error: string };
