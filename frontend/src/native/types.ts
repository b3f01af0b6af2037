// Records the native side sends and takes, as the page reads them.

export interface AnchorPosition {
  x: number;
  y: number;
  display: number | null;
}

export type Emulator = 'vpinmame' | 'zentolo';
export type ColorDmdFormat = 'pac' | 'vni';

export interface DmdLaunchConfig {
  enabled: boolean;
  x: number;
  y: number;
  ini: Record<string, string>;
  colorDir: string | null;
  display: number | null;
  emulator: Emulator;
}

export interface DownloadedColorFile {
  name: string;
  path: string;
}

export interface InstalledFileEntry {
  software: string;
  subset: string;
  filename: string;
  md5: string;
}

interface PackageManifestFile {
  uuid: string;
  originalFilename: string;
  software: string;
  subset: string;
  md5: string;
}

export interface PackageManifest {
  packageCode: string;
  packageName: string;
  version: string;
  platform: string;
  createdAt: string;
  files: PackageManifestFile[];
}

export interface VpxInstallationCheck {
  is_valid: boolean;
  error: string | null;
}

export interface SignatureCheckResult {
  success: boolean;
  error: string | null;
}

export interface ResetSetupResult {
  removed: string[];
  warnings: string[];
}

export interface JoystickFixResult {
  fixedKeys: string[];
  changed: boolean;
}

export interface VideoMode {
  width: number;
  height: number;
  refreshRate: number;
  colorDepth: number;
  label: string;
  key: string;
}

export type DmdGeometry = Record<string, unknown>;
export interface DisplayInfo {
  index: number;
  left: number;
  top: number;
  width: number;
  height: number;
  primary: boolean;
}
export interface PadDiagnostics {
  gamepadId: number;
  uuid: string;
  name: string;
  guid: string;
  ordinal: number;
  mappedActions: string[];
  lookupActions: string[];
  hasAnyMapping: boolean;
  hasAnyLookup: boolean;
}

interface SdlProbe {
  index: number;
  name: string;
  guid: string;
  isGameController: boolean;
}

interface RecentInput {
  stableId: string;
  label: string;
  pressed: boolean;
  lookupHit: boolean;
  injectAttempted: boolean;
  timestampMs: number;
}

export interface GamepadDiagnostics {
  connectedPads: PadDiagnostics[];
  sdlProbes: SdlProbe[];
  mappingKeys: string[];
  orphanMappingKeys: string[];
  unmatchedConnectedUuids: string[];
  actionScanCodes: Record<string, number | null>;
  missingActionScanCodes: string[];
  vpxSessionActive: boolean;
  recentInputs: RecentInput[];
}

export interface ConnectedPad {
  uuid: string;
  name: string;
  gamepadId: number;
}

export interface RamdumpSignature {
  kid: number;
  ms: number;
  mac: string;
}

export interface RamdumpEvent {
  dump: string;
  seq: number;
  epoch: number;
  signature?: RamdumpSignature;
}

export type GamepadEvent =
  | { kind: 'connected'; gamepad_id: number; name: string; uuid: string }
  | { kind: 'disconnected'; gamepad_id: number; uuid: string }
  | {
      kind: 'button_pressed' | 'button_released';
      gamepad_id: number;
      uuid: string;
      button: string;
    };

export type BindingValue = string | string[];

// The bindings of each controller, as the gamepad settings keep them.
export type GamepadMappings = Record<string, Record<string, BindingValue>>;

export interface DiscordActivity {
  state?: string | null;
  details?: string | null;
  largeImage?: string | null;
  largeText?: string | null;
  smallImage?: string | null;
  smallText?: string | null;
}

// The same activity as the native side takes it, every field present.
export interface DiscordActivityPayload {
  state: string | null;
  details: string | null;
  large_image: string | null;
  large_text: string | null;
  small_image: string | null;
  small_text: string | null;
}

export interface InstallNvramOptions {
  keepSource?: boolean | null;
  cachePath?: string | null;
  emulator?: Emulator | null;
  vpxExecutable?: string | null;
  nvramRelativePath?: string | null;
}

export interface SoloLaunchOptions {
  vpxVpmDir?: string | null;
  dmd?: DmdLaunchConfig | null;
}
