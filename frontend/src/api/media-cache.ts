// Pictures downloaded once into the media folder of the app local folder and shown from
// there: the only way a service picture reaches an image, since the shell's media scheme
// serves a file only when its bytes are a picture within the bounds. The shell's download
// writes "<name>.part" and renames it when complete, so a file cut short by a crash never
// carries the final name and is never served.
import { reactive, ref, toValue, watch, type MaybeRefOrGetter, type Ref } from 'vue';
import { assetUrl } from '../native/asset';
import { exists, mkdir, remove } from '../native/fs';
import { downloadWithin } from './bounded-download';
import { appLocalDataDir, join } from '../native/path';
import { errorToText } from '../lib/error-utils';
import { createSingleFlight } from '../lib/single-flight';
import { djb2Base36 } from '../lib/short-hash';
import { isInlineAddress } from './picture-address';
import {
  forgetOwnCopiesForTests,
  isOwnCopy,
  isServicePicture,
  rememberOwnCopy,
  servicePicture,
} from './picture-hosts';

const remembered = new Map<string, string>();
const fetching = createSingleFlight<string>();

function safePart(text: string): string {
  return text.replace(/[^A-Za-z0-9_-]/g, '_');
}

function extensionOf(url: string): string {
  let path = url;
  try {
    path = new URL(url).pathname;
  } catch {
    path = url.split(/[?#]/)[0] ?? '';
  }
  const last = path.split('/').pop() ?? '';
  const dot = last.lastIndexOf('.');
  const extension = dot < 0 ? '' : last.slice(dot + 1).toLowerCase();
  return /^[a-z0-9]{1,5}$/.test(extension) ? extension : 'img';
}

export function mediaFileName(kind: string, code: string, url: string): string {
  return `${safePart(kind)}-${safePart(code)}.${extensionOf(url)}`;
}

// The media folder's path, asked of the shell once: every first picture of a page waits for it.
let mediaFolder: Promise<string> | null = null;
function mediaFolderPath(): Promise<string> {
  if (mediaFolder === null) {
    const asked = appLocalDataDir().then((base) => join(base, 'media'));
    mediaFolder = asked;
    asked.catch(() => {
      if (mediaFolder === asked) mediaFolder = null;
    });
  }
  return mediaFolder;
}

async function fetchIntoCache(key: string, kind: string, code: string, url: string) {
  let file: string | null = null;
  try {
    const folder = await mediaFolderPath();
    file = await join(folder, mediaFileName(kind, code, url));
    if (!(await exists(file))) {
      await mkdir(folder, { recursive: true });
      await downloadWithin('picture', url, file);
    }
    const copy = assetUrl(file);
    remembered.set(key, copy);
    rememberOwnCopy(copy);
  } catch (error) {
    console.error(`[media] caching ${url} failed: ${errorToText(error)}`);
    if (file !== null) {
      const target = file;
      await Promise.all(
        [target, `${target}.part`].map((path) =>
          exists(path)
            .then((found) => (found ? remove(path) : undefined))
            .catch(() => undefined),
        ),
      );
    }
  }
}

// The URL to show for a picture: the local copy once cached; a checked inline picture as it
// is; none (the view's fallback) for any other address, for a service picture whose download
// failed or was refused, and until a copy exists.
export function cachedMediaUrl(kind: string, code: string, address: string): Promise<string> {
  const known = knownMediaUrl(kind, code, address);
  if (known !== null) return Promise.resolve(known);
  const url = address.trim();
  const key = cacheKey(kind, code, url);
  return fetching.run(key.text, async () => {
    await fetchIntoCache(key.text, key.kind, key.code, url);
    return remembered.get(key.text) ?? '';
  });
}

// A picture asked for without a kind or a code is kept under the hash of its address.
function cacheKey(kind: string, code: string, url: string) {
  const named = kind !== '' && code !== '';
  const key = named ? { kind, code } : { kind: 'picture', code: djb2Base36(url) };
  return { ...key, text: `${key.kind}:${key.code}` };
}

// The URL cachedMediaUrl answers without waiting for anything, or null where it must first
// look into the media folder.
function knownMediaUrl(kind: string, code: string, address: string): string | null {
  // A view may hand one of this cache's copies back to it.
  if (isOwnCopy(address)) return address;
  const url = address.trim();
  if (isInlineAddress(url)) return servicePicture(url) ?? '';
  if (!isServicePicture(url)) return '';
  return remembered.get(cacheKey(kind, code, url).text) ?? null;
}

// Pictures being decoded ahead, held until they are; and the addresses already asked, so that a
// pointer passing over a card again decodes nothing more.
const decoding = new Set<HTMLImageElement>();
const warmed = new Set<string>();

// Caches a picture and decodes it ahead of the view that shows it (a page a click is about to
// open), so that the view's first frame can draw it.
export function warmCachedMedia(kind: string, code: string, address: string): void {
  void cachedMediaUrl(kind, code, address).then((shown) => {
    decodeAhead({ src: shown, srcset: '', sizes: '' });
  });
}

// Decodes ahead a picture a view shows straight from its address, chosen as its `img` would
// choose it (the same address, candidates and sizes).
export function decodeAhead(shown: { src: string; srcset: string; sizes: string }): void {
  const key = `${shown.src} ${shown.srcset} ${shown.sizes}`;
  if (shown.src === '' || warmed.has(key) || typeof Image === 'undefined') return;
  warmed.add(key);
  const picture = new Image();
  if (shown.srcset !== '') {
    picture.sizes = shown.sizes;
    picture.srcset = shown.srcset;
  }
  picture.src = shown.src;
  if (typeof picture.decode !== 'function') return;
  decoding.add(picture);
  void picture
    .decode()
    .catch(() => undefined)
    .finally(() => decoding.delete(picture));
}

// Follows its inputs; a slow answer never overwrites the picture of a later request.
export function useCachedMedia(
  kind: MaybeRefOrGetter<string>,
  code: MaybeRefOrGetter<string>,
  url: MaybeRefOrGetter<string>,
): Ref<string> {
  const shown = ref('');
  let latest = 0;
  watch(
    () => [toValue(kind), toValue(code), toValue(url)] as const,
    ([k, c, u]) => {
      latest += 1;
      const mine = latest;
      // A picture already cached shows in the view's first drawing, not in a second one.
      const known = knownMediaUrl(k, c, u);
      if (known !== null) {
        shown.value = known;
        return;
      }
      void cachedMediaUrl(k, c, u).then((result) => {
        if (mine === latest) shown.value = result;
      });
    },
    { immediate: true },
  );
  return shown;
}

// An outside picture known by its address alone (an avatar, a screenshot, a picture in a
// text), cached under the hash of its address.
export function useOutsidePicture(
  kind: string,
  address: MaybeRefOrGetter<string | null | undefined>,
): Ref<string> {
  const url = () => toValue(address)?.trim() ?? '';
  return useCachedMedia(kind, () => djb2Base36(url()), url);
}

export function outsidePictureUrl(kind: string, address: string): Promise<string> {
  return cachedMediaUrl(kind, djb2Base36(address.trim()), address);
}

export function warmOutsidePicture(kind: string, address: string): void {
  warmCachedMedia(kind, djb2Base36(address.trim()), address);
}

// For a list of outside pictures: the URL to show for each address, '' until its copy exists.
export function useOutsidePictures(kind: string): (address: string | null | undefined) => string {
  const shown = reactive(new Map<string, string>());
  return (address) => {
    const url = address?.trim() ?? '';
    if (url === '') return '';
    const known = shown.get(url);
    if (known !== undefined) return known;
    const now = knownMediaUrl(kind, djb2Base36(url), url);
    shown.set(url, now ?? '');
    if (now === null) {
      void outsidePictureUrl(kind, url).then((local) => shown.set(url, local));
    }
    return now ?? '';
  };
}

export function resetMediaCacheForTests(): void {
  remembered.clear();
  mediaFolder = null;
  warmed.clear();
  fetching.clear();
  forgetOwnCopiesForTests();
}
