// Records from the game server are decoded one by one: one that does not decode is logged and
// left out, and the others are kept. The log names the fault, never the record's text.
export function decodedOneByOne<Record, Decoded>(
  records: readonly Record[],
  decode: (record: Record) => Decoded,
  leftOut: (message: string) => void,
  what: string,
): Decoded[] {
  const decoded: Decoded[] = [];
  for (const record of records) {
    try {
      decoded.push(decode(record));
    } catch (error) {
      leftOut(`${what} left out: ${error instanceof Error ? error.name : 'unreadable'}`);
    }
  }
  return decoded;
}

// A record's content as JSON: nothing for none, an error for a text that is not JSON.
export function jsonContent(content: unknown): unknown {
  return typeof content === 'string' && content !== '' ? (JSON.parse(content) as unknown) : content;
}
