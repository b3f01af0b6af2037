// Per-table DMD positions and Color DMD choices, and the DMD settings of one launch.
import { consoleOnly } from '../native/log';
import type { DmdLaunchConfig } from '../native/types';
import type { InstalledTable } from '../app-state/installation-manifest';
import { isRecord } from '../lib/is-record';
import { errorToText } from '../lib/error-utils';
import {
  buildDmdLaunchConfig,
  isColorDmdOn,
  normalizeAnchor,
  tableDmdPosition,
  type Anchor,
} from '../placement/table-dmd';
import { useCabinetLayout } from '../app-state/cabinet-layout';
import { getConfig, setConfig } from '../app-state/app-config';
import { fetchColorDmd } from './color-dmd';
import type { PlayLog } from './nvram-reset';

const positionsKey = (cabinet: boolean) => (cabinet ? 'dmd_positions_cabinet' : 'dmd_positions');

async function storedPositions(cabinet: boolean): Promise<Record<string, unknown>> {
  const stored: unknown = await getConfig(positionsKey(cabinet));
  return isRecord(stored) ? { ...stored } : {};
}

export async function getPosition(code: string, cabinet: boolean): Promise<Anchor | null> {
  const positions = await storedPositions(cabinet);
  return Object.hasOwn(positions, code) ? normalizeAnchor(positions[code]) : null;
}

export async function setPosition(code: string, position: unknown, cabinet: boolean) {
  const valid = normalizeAnchor(position);
  if (valid === null) return;
  const positions = await storedPositions(cabinet);
  positions[code] = { ...valid, display: null };
  await setConfig(positionsKey(cabinet), positions as never);
}

export async function resetPosition(code: string, cabinet: boolean): Promise<void> {
  const positions = await storedPositions(cabinet);
  if (!Reflect.deleteProperty(positions, code)) return;
  await setConfig(positionsKey(cabinet), positions as never);
}

export async function getColorChoice(code: string): Promise<boolean | null> {
  const stored: unknown = await getConfig('dmd_color_choices');
  const value = isRecord(stored) ? stored[code] : undefined;
  return typeof value === 'boolean' ? value : null;
}

export async function setColorChoice(code: string, on: boolean): Promise<void> {
  const stored: unknown = await getConfig('dmd_color_choices');
  const choices = isRecord(stored) ? { ...stored } : {};
  if (on) Reflect.deleteProperty(choices, code);
  else choices[code] = false;
  await setConfig('dmd_color_choices', choices);
}

export async function launchFor(
  entry: InstalledTable,
  vpmPath: string | null,
  log: PlayLog,
): Promise<{ vpxVpmDir: string; dmd: DmdLaunchConfig } | null> {
  if (!vpmPath) return null;
  const dmd = entry.dmd;
  let colorDir: string | null = null;
  if (dmd?.color && isColorDmdOn(dmd, await getColorChoice(entry.code))) {
    try {
      colorDir = await fetchColorDmd({ gameCode: entry.code, color: dmd.color, log });
    } catch (error) {
      log('Color DMD unavailable, launching without it', { error: errorToText(error) });
      consoleOnly('warn', '[dmd] Color DMD unavailable', error);
    }
  }
  const layout = useCabinetLayout();
  const cabinet = await layout.isCabinet();
  const saved = await getPosition(entry.code, cabinet);
  const cabinetDmd = cabinet ? (await layout.getLayout()).dmd : null;
  const fallback = cabinetDmd ? { x: cabinetDmd.x, y: cabinetDmd.y } : tableDmdPosition(dmd);
  const config = buildDmdLaunchConfig(dmd, saved, colorDir, fallback);
  if (cabinetDmd) config.display = cabinetDmd.display;
  return { vpxVpmDir: vpmPath, dmd: config };
}
