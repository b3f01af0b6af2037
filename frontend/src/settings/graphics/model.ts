// The VPX display and rendering options of [Player] as an edit model: reading them from
// the parsed ini, writing them back as key edits, and the quality presets.
import { vpxIniValue, type VpxIniValues } from '../../vpx-ini';

type GraphicsGroup = 'display' | 'sync' | 'aa' | 'quality' | 'balls';
type AoMode = 'disabled' | 'static' | 'dynamic';

export interface GraphicsDraft {
  fullScreen: boolean;
  videoModeKey: string;
  render10Bit: boolean;
  syncMode: number;
  maxFramerate: number;
  maxPrerenderedFrames: number;
  disableDwm: boolean;
  softwareVertexProcessing: boolean;
  useNvidiaApi: boolean;
  aaFactor: number;
  msaaSamples: number;
  fxaa: number;
  sharpen: number;
  scaleFxDmd: boolean;
  aoMode: AoMode;
  ssRefl: boolean;
  pfReflection: number;
  forceBloomOff: boolean;
  forceAnisotropicFiltering: boolean;
  compressTextures: boolean;
  maxTexDimension: number;
  alphaRampAccuracy: number;
  ballTrail: boolean;
  ballTrailStrength: number;
  disableLightingForBalls: boolean;
  ballAntiStretch: boolean;
  overwriteBallImage: boolean;
  ballImage: string;
  decalImage: string;
  emissionScale: number;
  dynamicDayNight: boolean;
  latitude: number;
  longitude: number;
}

export type GraphicsField = keyof GraphicsDraft;

type FieldKind = 'boolean' | 'select' | 'number' | 'text';

export interface SelectOption {
  value: number | string;
  // The last part of the option's catalogue key.
  label: string;
  // The stored value itself, which no option of the list matches.
  unlisted?: boolean;
}

export interface FieldSpec {
  field: GraphicsField;
  kind: FieldKind;
  group: GraphicsGroup;
  presetEligible: boolean;
  options?: readonly SelectOption[];
  min?: number;
  max?: number;
  step?: number;
  // Shown only while this boolean field is on.
  shownWith?: GraphicsField;
}

const numbered = (...values: number[]): SelectOption[] =>
  values.map((value) => ({ value, label: String(value) }));

const aaFactors = [0.5, 0.75, 1, 1.25, 4 / 3, 1.5, 1.75, 2] as const;

export const fieldSpecs: readonly FieldSpec[] = [
  { field: 'fullScreen', kind: 'boolean', group: 'display', presetEligible: false },
  { field: 'videoModeKey', kind: 'select', group: 'display', presetEligible: false },
  { field: 'render10Bit', kind: 'boolean', group: 'display', presetEligible: false },
  {
    field: 'syncMode',
    kind: 'select',
    group: 'sync',
    presetEligible: true,
    options: numbered(0, 1, 2, 3),
  },
  {
    field: 'maxFramerate',
    kind: 'number',
    group: 'sync',
    presetEligible: true,
    min: 0,
    max: 1000,
    step: 1,
  },
  {
    field: 'maxPrerenderedFrames',
    kind: 'number',
    group: 'sync',
    presetEligible: true,
    min: 0,
    max: 3,
    step: 1,
  },
  { field: 'disableDwm', kind: 'boolean', group: 'sync', presetEligible: true },
  { field: 'softwareVertexProcessing', kind: 'boolean', group: 'sync', presetEligible: true },
  { field: 'useNvidiaApi', kind: 'boolean', group: 'sync', presetEligible: true },
  {
    field: 'aaFactor',
    kind: 'select',
    group: 'aa',
    presetEligible: true,
    options: aaFactors.map((value) => ({ value, label: String(Math.round(value * 100)) })),
  },
  {
    field: 'msaaSamples',
    kind: 'select',
    group: 'aa',
    presetEligible: true,
    options: numbered(1, 4, 6, 8),
  },
  {
    field: 'fxaa',
    kind: 'select',
    group: 'aa',
    presetEligible: true,
    options: numbered(0, 1, 2, 3, 4, 5, 6),
  },
  {
    field: 'sharpen',
    kind: 'select',
    group: 'aa',
    presetEligible: true,
    options: numbered(0, 1, 2),
  },
  { field: 'scaleFxDmd', kind: 'boolean', group: 'aa', presetEligible: true },
  {
    field: 'aoMode',
    kind: 'select',
    group: 'quality',
    presetEligible: true,
    options: ['disabled', 'static', 'dynamic'].map((value) => ({ value, label: value })),
  },
  { field: 'ssRefl', kind: 'boolean', group: 'quality', presetEligible: true },
  {
    field: 'pfReflection',
    kind: 'select',
    group: 'quality',
    presetEligible: true,
    options: numbered(0, 1, 2, 3, 4, 5),
  },
  { field: 'forceBloomOff', kind: 'boolean', group: 'quality', presetEligible: true },
  { field: 'forceAnisotropicFiltering', kind: 'boolean', group: 'quality', presetEligible: true },
  { field: 'compressTextures', kind: 'boolean', group: 'quality', presetEligible: true },
  {
    field: 'maxTexDimension',
    kind: 'select',
    group: 'quality',
    presetEligible: true,
    // 3072, not 3172: the sizes go up by 1024.
    options: numbered(1024, 2048, 3072, 4096, 5120, 6144, 7168, 0),
  },
  {
    field: 'alphaRampAccuracy',
    kind: 'number',
    group: 'quality',
    presetEligible: true,
    min: 0,
    max: 10,
    step: 1,
  },
  { field: 'ballTrail', kind: 'boolean', group: 'balls', presetEligible: true },
  {
    field: 'ballTrailStrength',
    kind: 'number',
    group: 'balls',
    presetEligible: true,
    min: 0,
    max: 1,
    step: 0.05,
  },
  { field: 'disableLightingForBalls', kind: 'boolean', group: 'balls', presetEligible: true },
  { field: 'ballAntiStretch', kind: 'boolean', group: 'balls', presetEligible: true },
  { field: 'overwriteBallImage', kind: 'boolean', group: 'balls', presetEligible: true },
  {
    field: 'ballImage',
    kind: 'text',
    group: 'balls',
    presetEligible: true,
    shownWith: 'overwriteBallImage',
  },
  {
    field: 'decalImage',
    kind: 'text',
    group: 'balls',
    presetEligible: true,
    shownWith: 'overwriteBallImage',
  },
  {
    field: 'emissionScale',
    kind: 'number',
    group: 'balls',
    presetEligible: true,
    min: 0.02,
    max: 1,
    step: 0.01,
  },
  { field: 'dynamicDayNight', kind: 'boolean', group: 'balls', presetEligible: true },
  {
    field: 'latitude',
    kind: 'number',
    group: 'balls',
    presetEligible: true,
    min: -90,
    max: 90,
    step: 0.01,
    shownWith: 'dynamicDayNight',
  },
  {
    field: 'longitude',
    kind: 'number',
    group: 'balls',
    presetEligible: true,
    min: -180,
    max: 180,
    step: 0.01,
    shownWith: 'dynamicDayNight',
  },
];

export const graphicsGroups: readonly GraphicsGroup[] = [
  'display',
  'sync',
  'aa',
  'quality',
  'balls',
];

export const presetIds = ['patate', 'faible', 'moyen', 'eleve', 'ultra'] as const;
export type PresetId = (typeof presetIds)[number];
export type ActivePreset = PresetId | 'custom';

type PresetValues = Omit<GraphicsDraft, 'fullScreen' | 'videoModeKey' | 'render10Bit'>;

const common = {
  maxPrerenderedFrames: 0,
  disableDwm: false,
  useNvidiaApi: false,
  scaleFxDmd: false,
  ballTrailStrength: 0.5,
  disableLightingForBalls: false,
  ballAntiStretch: false,
  overwriteBallImage: false,
  ballImage: '',
  decalImage: '',
  emissionScale: 0.5,
  dynamicDayNight: false,
  latitude: 52.52,
  longitude: 13.37,
} as const;

export const presets: Readonly<Record<PresetId, PresetValues>> = {
  patate: {
    ...common,
    syncMode: 0,
    maxFramerate: 60,
    softwareVertexProcessing: true,
    aaFactor: 0.75,
    msaaSamples: 1,
    fxaa: 0,
    sharpen: 0,
    aoMode: 'disabled',
    ssRefl: false,
    pfReflection: 0,
    forceBloomOff: true,
    forceAnisotropicFiltering: false,
    compressTextures: true,
    maxTexDimension: 1024,
    alphaRampAccuracy: 5,
    ballTrail: false,
  },
  faible: {
    ...common,
    syncMode: 3,
    maxFramerate: 0,
    softwareVertexProcessing: false,
    aaFactor: 1,
    msaaSamples: 4,
    fxaa: 0,
    sharpen: 0,
    aoMode: 'static',
    ssRefl: false,
    pfReflection: 3,
    forceBloomOff: false,
    forceAnisotropicFiltering: false,
    compressTextures: false,
    maxTexDimension: 0,
    alphaRampAccuracy: 5,
    ballTrail: true,
  },
  moyen: {
    ...common,
    syncMode: 3,
    maxFramerate: 0,
    softwareVertexProcessing: false,
    aaFactor: 2,
    msaaSamples: 8,
    fxaa: 3,
    sharpen: 2,
    aoMode: 'dynamic',
    ssRefl: true,
    pfReflection: 5,
    forceBloomOff: false,
    forceAnisotropicFiltering: true,
    compressTextures: false,
    maxTexDimension: 0,
    alphaRampAccuracy: 10,
    ballTrail: true,
  },
  eleve: {
    ...common,
    syncMode: 3,
    maxFramerate: 0,
    softwareVertexProcessing: false,
    aaFactor: 1.5,
    msaaSamples: 6,
    fxaa: 2,
    sharpen: 1,
    aoMode: 'static',
    ssRefl: true,
    pfReflection: 3,
    forceBloomOff: false,
    forceAnisotropicFiltering: true,
    compressTextures: false,
    maxTexDimension: 0,
    alphaRampAccuracy: 10,
    ballTrail: true,
  },
  ultra: {
    ...common,
    syncMode: 3,
    maxFramerate: 0,
    softwareVertexProcessing: false,
    aaFactor: 1.75,
    msaaSamples: 8,
    fxaa: 3,
    sharpen: 2,
    aoMode: 'dynamic',
    ssRefl: true,
    pfReflection: 5,
    forceBloomOff: false,
    forceAnisotropicFiltering: true,
    compressTextures: false,
    maxTexDimension: 0,
    alphaRampAccuracy: 10,
    ballTrail: true,
  },
};

export function graphicsDefaults(): GraphicsDraft {
  return {
    fullScreen: false,
    videoModeKey: '2560x1440@144@32',
    render10Bit: false,
    ...presets.moyen,
  };
}

const iniKeys: Record<Exclude<GraphicsField, 'videoModeKey' | 'aaFactor' | 'aoMode'>, string> = {
  fullScreen: 'FullScreen',
  render10Bit: 'Render10Bit',
  syncMode: 'SyncMode',
  maxFramerate: 'MaxFramerate',
  maxPrerenderedFrames: 'MaxPrerenderedFrames',
  disableDwm: 'DisableDWM',
  softwareVertexProcessing: 'SoftwareVertexProcessing',
  useNvidiaApi: 'UseNVidiaAPI',
  msaaSamples: 'MSAASamples',
  fxaa: 'FXAA',
  sharpen: 'Sharpen',
  scaleFxDmd: 'ScaleFXDMD',
  ssRefl: 'SSRefl',
  pfReflection: 'PFReflection',
  forceBloomOff: 'ForceBloomOff',
  forceAnisotropicFiltering: 'ForceAnisotropicFiltering',
  compressTextures: 'CompressTextures',
  maxTexDimension: 'MaxTexDimension',
  alphaRampAccuracy: 'AlphaRampAccuracy',
  ballTrail: 'BallTrail',
  ballTrailStrength: 'BallTrailStrength',
  disableLightingForBalls: 'DisableLightingForBalls',
  ballAntiStretch: 'BallAntiStretch',
  overwriteBallImage: 'OverwriteBallImage',
  ballImage: 'BallImage',
  decalImage: 'DecalImage',
  emissionScale: 'EmissionScale',
  dynamicDayNight: 'DynamicDayNight',
  latitude: 'Latitude',
  longitude: 'Longitude',
};

const sixDecimals = new Set<GraphicsField>([
  'ballTrailStrength',
  'emissionScale',
  'latitude',
  'longitude',
]);

function readBoolean(value: unknown, fallback: boolean): boolean {
  if (value === undefined || value === null) return fallback;
  if (value === true) return true;
  return (
    typeof value === 'string' && (value.trim() === '1' || value.trim().toLowerCase() === 'true')
  );
}

function readNumber(value: unknown, fallback: number): number {
  if (typeof value === 'boolean') return fallback;
  if (typeof value === 'number') return Number.isFinite(value) ? value : fallback;
  if (typeof value !== 'string' || value.trim() === '') return fallback;
  const number = Number(value.trim());
  return Number.isFinite(number) ? number : fallback;
}

// The nearest listed factor; the first one wins a tie.
function snapAaFactor(value: number): number {
  let best: number = aaFactors[0];
  for (const factor of aaFactors) {
    if (Math.abs(factor - value) < Math.abs(best - value)) best = factor;
  }
  return best;
}

function videoModeKey(width: number, height: number, refresh: number, depth: number): string {
  return `${String(width)}x${String(height)}@${String(refresh)}@${String(depth)}`;
}

interface VideoModeParts {
  width: number;
  height: number;
  refreshRate: number;
  colorDepth: number;
}

export function parseVideoModeKey(key: string): VideoModeParts {
  const match = /^(\d*)x(\d*)(?:@(\d*))?(?:@(\d*))?$/.exec(key.trim());
  const part = (text: string | undefined, fallback: number) =>
    text === undefined || text === '' ? fallback : Number(text);
  return {
    width: part(match?.[1], 0),
    height: part(match?.[2], 0),
    refreshRate: part(match?.[3], 0),
    colorDepth: part(match?.[4], 32),
  };
}

export function readGraphics(values: VpxIniValues): GraphicsDraft {
  const defaults = graphicsDefaults();
  const get = (key: string) => vpxIniValue(values, 'Player', key);
  const draft: GraphicsDraft = { ...defaults };
  const writable = draft as unknown as Record<string, unknown>;
  for (const [field, key] of Object.entries(iniKeys) as [keyof typeof iniKeys, string][]) {
    const fallback = defaults[field];
    if (typeof fallback === 'boolean') writable[field] = readBoolean(get(key), fallback);
    else if (typeof fallback === 'number') writable[field] = readNumber(get(key), fallback);
    else {
      const text = get(key);
      writable[field] = typeof text === 'string' ? text : '';
    }
  }
  draft.maxFramerate = Math.max(0, draft.maxFramerate);
  draft.videoModeKey = videoModeKey(
    readNumber(get('Width'), 2560),
    readNumber(get('Height'), 1440),
    readNumber(get('RefreshRate'), 144),
    readNumber(get('ColorDepth'), 32),
  );
  const storedFactor = readNumber(get('AAFactor'), 1);
  const aaInUse = readBoolean(get('USEAA'), storedFactor > 1);
  draft.aaFactor = snapAaFactor(readNumber(get('AAFactor'), aaInUse ? 1.5 : 1));
  draft.aoMode = readBoolean(get('DisableAO'), false)
    ? 'disabled'
    : readBoolean(get('DynamicAO'), true)
      ? 'dynamic'
      : 'static';
  return draft;
}

// Six decimals, then no trailing zeros after the point, nor a trailing point.
export function formatDecimal(value: number): string {
  const fixed = value.toFixed(6);
  return fixed.includes('.') ? fixed.replace(/0+$/, '').replace(/\.$/, '') : fixed;
}

// The [Player] keys and their texts for the draft.
export function graphicsEdits(draft: GraphicsDraft): Record<string, string> {
  const edits: Record<string, string> = {};
  const video = parseVideoModeKey(draft.videoModeKey);
  edits['Width'] = String(video.width);
  edits['Height'] = String(video.height);
  edits['RefreshRate'] = String(video.refreshRate);
  edits['ColorDepth'] = String(video.colorDepth);
  for (const [field, key] of Object.entries(iniKeys) as [keyof typeof iniKeys, string][]) {
    const value = draft[field];
    if (typeof value === 'boolean') edits[key] = value ? '1' : '0';
    else if (typeof value === 'number') {
      edits[key] = sixDecimals.has(field) ? formatDecimal(value) : String(value);
    } else edits[key] = value;
  }
  edits['AAFactor'] = formatDecimal(draft.aaFactor);
  edits['USEAA'] = draft.aaFactor > 1 ? '1' : '0';
  edits['DisableAO'] = draft.aoMode === 'disabled' ? '1' : '0';
  edits['DynamicAO'] = draft.aoMode === 'dynamic' ? '1' : '0';
  edits['BallImage'] = draft.overwriteBallImage ? draft.ballImage : '';
  edits['DecalImage'] = draft.overwriteBallImage ? draft.decalImage : '';
  return edits;
}

const tolerances: Partial<Record<GraphicsField, number>> = {
  aaFactor: 0.001,
  ballTrailStrength: 0.0001,
  emissionScale: 0.0001,
  latitude: 0.0001,
  longitude: 0.0001,
};

const presetFields: readonly GraphicsField[] = fieldSpecs
  .filter((spec) => spec.presetEligible)
  .map((spec) => spec.field);

function matchesPreset(draft: GraphicsDraft, id: PresetId): boolean {
  const wanted: GraphicsDraft = { ...graphicsDefaults(), ...presets[id] };
  return presetFields.every((field) => {
    const tolerance = tolerances[field];
    const [a, b] = [draft[field], wanted[field]];
    if (tolerance !== undefined && typeof a === 'number' && typeof b === 'number') {
      return Math.abs(a - b) <= tolerance;
    }
    return a === b;
  });
}

export function detectPreset(draft: GraphicsDraft): ActivePreset {
  return presetIds.find((id) => matchesPreset(draft, id)) ?? 'custom';
}

// The preset's values over the draft; fields outside the presets stay.
export function withPreset(draft: GraphicsDraft, id: PresetId): GraphicsDraft {
  return { ...draft, ...presets[id] };
}

export function isFieldVisible(spec: FieldSpec, draft: GraphicsDraft): boolean {
  return spec.shownWith === undefined || draft[spec.shownWith] === true;
}

export function sameDraft(a: GraphicsDraft, b: GraphicsDraft): boolean {
  return (Object.keys(a) as GraphicsField[]).every((field) => a[field] === b[field]);
}
