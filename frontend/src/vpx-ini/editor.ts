// A line-preserving editor for VPinballX.ini: it replaces or adds only the keys it is given
// and keeps every other byte of the file as it was read.

// Section -> key -> value, in the order new keys are to be added.
export type VpxIniEdits = Readonly<Record<string, Readonly<Record<string, string>>>>;

interface Line {
  body: string;
  end: string;
}

// One "[Name]" header and the lines up to the next header.
interface Block {
  name: string;
  header: number;
  keyLines: number[];
}

const BOM = '\uFEFF';

function splitLines(text: string): Line[] {
  const lines: Line[] = [];
  const pattern = /\r\n|\n|\r/g;
  let start = 0;
  for (let match = pattern.exec(text); match !== null; match = pattern.exec(text)) {
    lines.push({ body: text.slice(start, match.index), end: match[0] });
    start = match.index + match[0].length;
  }
  if (start < text.length) lines.push({ body: text.slice(start), end: '' });
  return lines;
}

function sameName(a: string, b: string): boolean {
  return a.toLowerCase() === b.toLowerCase();
}

function sectionName(body: string): string | null {
  const trimmed = body.trim();
  if (!trimmed.startsWith('[')) return null;
  const close = trimmed.indexOf(']');
  return close < 0 ? null : trimmed.slice(1, close).trim();
}

// The key of a key line ("Key=value", "Key = value" or a bare "Key"), else null.
function keyName(body: string): string | null {
  const trimmed = body.trim();
  if (trimmed === '' || /^[;#[]/.test(trimmed)) return null;
  const equals = trimmed.indexOf('=');
  return (equals < 0 ? trimmed : trimmed.slice(0, equals)).trim();
}

function blocksOf(lines: Line[]): Block[] {
  const blocks: Block[] = [];
  lines.forEach((line, index) => {
    const name = sectionName(line.body);
    if (name !== null) {
      blocks.push({ name, header: index, keyLines: [] });
      return;
    }
    // Lines above the first header belong to no section and are never edited.
    if (keyName(line.body) !== null) blocks.at(-1)?.keyLines.push(index);
  });
  return blocks;
}

// The line with its value replaced; the key's spelling and the spacing around "=" stay.
function replaceValue(body: string, value: string): string {
  const equals = body.indexOf('=');
  if (equals < 0) return `${body.trimEnd()}=${value}`;
  const gap = /^[ \t]*/.exec(body.slice(equals + 1))?.[0] ?? '';
  return `${body.slice(0, equals + 1)}${gap}${value}`;
}

function checkName(name: string, what: string): void {
  if (name === '' || name !== name.trim()) {
    throw new Error(`VPinballX.ini: the ${what} name "${name}" is empty or padded`);
  }
  if (/[\r\n]/.test(name)) throw new Error(`VPinballX.ini: the ${what} name holds a line break`);
}

function checkEdits(edits: VpxIniEdits): void {
  for (const [section, keys] of Object.entries(edits)) {
    checkName(section, 'section');
    if (section.includes(']')) {
      throw new Error(`VPinballX.ini: the section name "${section}" holds "]"`);
    }
    const seen = new Set<string>();
    for (const [key, value] of Object.entries(keys)) {
      checkName(key, 'key');
      if (seen.has(key.toLowerCase())) {
        throw new Error(`VPinballX.ini: the key name "${key}" is given twice in [${section}]`);
      }
      seen.add(key.toLowerCase());
      if (key.includes('=') || /^[[;#]/.test(key)) {
        throw new Error(
          `VPinballX.ini: the key name "${key}" holds "=" or starts with "[", ";" or "#"`,
        );
      }
      if (typeof value !== 'string') {
        throw new Error(`VPinballX.ini: the value of ${key} is not text`);
      }
      if (/[\r\n]/.test(value)) {
        throw new Error(`VPinballX.ini: the value of ${key} holds a line break`);
      }
    }
  }
}

export function editVpxIni(text: string, edits: VpxIniEdits): string {
  checkEdits(edits);
  const hasBom = text.startsWith(BOM);
  const lines = splitLines(hasBom ? text.slice(BOM.length) : text);
  const eol = lines.find((line) => line.end !== '')?.end ?? '\n';
  const blocks = blocksOf(lines);

  const inserts = new Map<number, Line[]>();
  const appended: Line[] = [];
  for (const [section, keys] of Object.entries(edits)) {
    const matching = blocks.filter((block) => sameName(block.name, section));
    const found = new Set<string>();
    // Every copy of a key is replaced, so that no reader (first or last wins) sees the old one.
    for (const index of matching.flatMap((block) => block.keyLines)) {
      const line = lines[index];
      const key = line === undefined ? null : keyName(line.body);
      const wanted = Object.entries(keys).find(([name]) => key !== null && sameName(name, key));
      if (line === undefined || wanted === undefined) continue;
      line.body = replaceValue(line.body, wanted[1]);
      found.add(wanted[0]);
    }
    const added = Object.entries(keys)
      .filter(([key]) => !found.has(key))
      .map(([key, value]) => ({ body: `${key}=${value}`, end: eol }));
    if (added.length === 0) continue;
    const first = matching[0];
    if (first === undefined) {
      appended.push({ body: `[${section}]`, end: eol }, ...added);
      continue;
    }
    const after = first.keyLines.at(-1) ?? first.header;
    inserts.set(after, [...(inserts.get(after) ?? []), ...added]);
  }

  const out: string[] = hasBom ? [BOM] : [];
  lines.forEach((line, index) => {
    const extra = inserts.get(index) ?? [];
    const last = index === lines.length - 1;
    // A last line without an end gets one before anything follows it.
    const needsEnd = line.end === '' && (extra.length > 0 || (last && appended.length > 0));
    out.push(line.body, needsEnd ? eol : line.end);
    for (const add of extra) out.push(add.body, add.end);
  });
  for (const add of appended) out.push(add.body, add.end);
  return out.join('');
}
