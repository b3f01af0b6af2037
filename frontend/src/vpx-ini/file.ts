// VPinballX.ini through the native read and write commands; every change goes through the
// line-preserving editor.
import { parse } from 'ini';
import { nativeCommands } from '../native/commands';
import { editVpxIni, type VpxIniEdits } from './editor';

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

// Reads the file, applies the edits and writes it back; resolves to the text written.
export async function updateVpxIni(edits: VpxIniEdits): Promise<string> {
  const next = editVpxIni(await readVpxIni(), edits);
  await nativeCommands.writeVpxConfigIni(next);
  return next;
}
