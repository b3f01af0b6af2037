// The maker's media URLs carry a variant folder; these rules pick the size a view needs.

const MEDIA_VARIANT_WIDTHS = {
  original: null,
  w64: 64,
  w96: 96,
  w128: 128,
  w256: 256,
  og: 1200,
  p600: 600,
  b1920: 1920,
  h1600: 1600,
} as const satisfies Record<string, number | null>;

type MediaVariant = keyof typeof MEDIA_VARIANT_WIDTHS;

interface MediaPreset {
  formats: readonly MediaVariant[];
  sizes: string;
  fallback: MediaVariant;
}

const MEDIA_PRESETS = {
  desktopTableLogo: { formats: ['w128', 'w256'], sizes: '128px', fallback: 'w128' },
  desktopTableScreenshot: {
    formats: ['w256', 'og'],
    sizes: '(min-width: 768px) 50vw, 100vw',
    fallback: 'w256',
  },
} as const satisfies Record<string, MediaPreset>;

type MediaPresetName = keyof typeof MEDIA_PRESETS;

const mediaPattern = /^((?:https?:\/\/[^/]+)?)(\/media\/\d+\/)([^/]+)(\/[^/?#]+)/;

export function isMediaUrl(url: string | null | undefined): boolean {
  return typeof url === 'string' && mediaPattern.test(url);
}

export function mediaVariantUrl(url: string | null | undefined, variant: MediaVariant): string {
  if (url === null || url === undefined || url === '') return '';
  const match = mediaPattern.exec(url);
  if (match === null) return url;
  const [, host = '', media = '', , file = ''] = match;
  const name = variant === 'original' ? file : file.replace(/\.[^./]*$/, '') + '.webp';
  return `${host}${media}${variant}${name}`;
}

export function mediaSrcset(
  url: string | null | undefined,
  formats: readonly MediaVariant[],
): string {
  if (!isMediaUrl(url)) return '';
  const entries: string[] = [];
  for (const format of formats) {
    const width = MEDIA_VARIANT_WIDTHS[format];
    if (width === null) continue;
    entries.push(`${mediaVariantUrl(url, format)} ${String(width)}w`);
  }
  return entries.join(', ');
}

interface ResponsiveImage {
  src: string;
  srcset: string;
  sizes: string;
}

export function responsiveImage(
  url: string | null | undefined,
  preset: MediaPresetName,
): ResponsiveImage {
  const chosen: MediaPreset = MEDIA_PRESETS[preset];
  return {
    src: mediaVariantUrl(url, chosen.fallback),
    srcset: mediaSrcset(url, chosen.formats),
    sizes: chosen.sizes,
  };
}
