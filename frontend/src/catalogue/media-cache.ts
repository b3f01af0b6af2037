// Pictures downloaded once into the media folder of the app local folder and shown from
// there. The shell's download writes "<name>.part" and renames it when complete, so a file
// cut short by a crash never carries the final name and is never served.
import { ref, toValue, watch, type MaybeRefOrGetter, type Ref } from 'vue';
import { assetUrl } from '../native/asset';
import { exists, mkdir, remove } from '../native/fs';
import { downloadWithin } from '../api/bounded-download';
import { appLocalDataDir, join } from '../native/path';
import { errorToText } from '../lib/error-utils';
import { createSingleFlight } from '../lib/single-flight';
import {
  forgetOwnCopiesForTests,
  isOwnCopy,
  rememberOwnCopy,
  servicePicture,
} from '../api/picture-hosts';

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

// A picture written into its own address needs no download and no file.
const inlinePicture = /^data:/i;

// The URL to show for a remote picture: local once cached, else the remote one; none for an
// address the picture rule refuses (another host than the service's), which is neither
// fetched nor shown.
export function cachedMediaUrl(kind: string, code: string, address: string): Promise<string> {
  const known = knownMediaUrl(kind, code, address);
  if (known !== null) return Promise.resolve(known);
  const url = servicePicture(address) ?? '';
  const key = `${kind}:${code}`;
  return fetching.run(key, async () => {
    await fetchIntoCache(key, kind, code, url);
    return remembered.get(key) ?? url;
  });
}

// The URL cachedMediaUrl answers without waiting for anything, or null where it must first
// look into the media folder.
function knownMediaUrl(kind: string, code: string, address: string): string | null {
  // A view may hand one of this cache's copies back to it.
  if (isOwnCopy(address)) return address;
  const url = servicePicture(address);
  if (url === null) return '';
  if (kind === '' || code === '' || inlinePicture.test(url)) return url;
  return remembered.get(`${kind}:${code}`) ?? null;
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

export function resetMediaCacheForTests(): void {
  remembered.clear();
  mediaFolder = null;
  warmed.clear();
  fetching.clear();
  forgetOwnCopiesForTests();
}
