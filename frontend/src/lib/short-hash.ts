// The 32-bit djb2 hash of a text's UTF-16 units, unsigned, in base 36: a short name for an
// address in a cache key.
export function djb2Base36(value: string): string {
  let hash = 5381;
  for (let i = 0; i < value.length; i += 1) hash = (hash * 33 + value.charCodeAt(i)) >>> 0;
  return hash.toString(36);
}
