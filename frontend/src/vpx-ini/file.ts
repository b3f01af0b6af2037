// VPinballX.ini through the native read and write commands; every change goes through the
// line-preserving editor.
import { parse } from 'ini';
import { nativeCommands } from '../native/commands';
import { editVpxIni, type VpxIniEdits } from './editor';
import { isRecord } from '../lib/is-record';
import defaultVpxIni from '../../../src/resources/VPinballX.default.ini?raw';

export type VpxIniValues = Record<string, unknown>;

// Rejects with the native side's error text.
export function readVpxIni(): Promise<string> {
  return nativeCommands.readVpxConfigIni();
}

// For reading values only: the parsed form cuts values at ";" and "#" and must never be
// written back.
export function parseVpxIni(text: string): VpxIniValues {
  return parse(text);
}

function entry(values: Record<string, unknown>, name: string): unknown {
  const wanted = name.toLowerCase();
  const key = Object.keys(values).find((k) => k.toLowerCase() === wanted);
  return key === undefined ? undefined : values[key];
}

// A parsed value, its section and key found without regard to case as VPX finds them.
export function vpxIniValue(values: VpxIniValues, section: string, key: string): unknown {
  const found = entry(values, section);
  return isRecord(found) ? entry(found, key) : undefined;
}

// The read creates no VPinballX folder, so before VPX has ever run it fails with the system's
// "not found"; the write makes the folder, and the file it would have started from is the
// default one.
async function readForUpdate(): Promise<string> {
  try {
    return await readVpxIni();
  } catch (error) {
    if (String(error).endsWith('(os error 2)')) return defaultVpxIni;
    throw error;
  }
}

// Page-wide: each update reads the file after the previous one has written it.
let updates: Promise<unknown> = Promise.resolve();

// Reads the file, applies the edits and writes it back; resolves to the text written.
export function updateVpxIni(edits: VpxIniEdits): Promise<string> {
  const run = updates.then(async () => {
    const next = editVpxIni(await readForUpdate(), edits);
    await nativeCommands.writeVpxConfigIni(next);
    return next;
  });
  updates = run.catch(() => undefined);
  return run;
}
