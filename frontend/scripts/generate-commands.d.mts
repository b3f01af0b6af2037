export function contractText(manifest: unknown): string | { error: string };
