// Folders of the program and path joins, computed natively so that separators and
// roots follow the OS.
import { invoke } from './bridge';

// The directory numbers of the shell's path plug-in.
const BaseDirectory = {
  Temp: 12,
  AppData: 14,
  AppLocalData: 15,
  AppCache: 16,
  AppLog: 17,
} as const;
type BaseDirectory = (typeof BaseDirectory)[keyof typeof BaseDirectory];

function resolveDirectory(directory: BaseDirectory): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory });
}

export const appDataDir = (): Promise<string> => resolveDirectory(BaseDirectory.AppData);
// The app local folder: media, nvram, colordmd and logs live there.
export const appLocalDataDir = (): Promise<string> => resolveDirectory(BaseDirectory.AppLocalData);
export const appLogDir = (): Promise<string> => resolveDirectory(BaseDirectory.AppLog);
export const tempDir = (): Promise<string> => resolveDirectory(BaseDirectory.Temp);

export function join(...paths: string[]): Promise<string> {
  return invoke<string>('plugin:path|join', { paths });
}

export function dirname(path: string): Promise<string> {
  return invoke<string>('plugin:path|dirname', { path });
}
