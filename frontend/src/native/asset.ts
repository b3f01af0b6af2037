import { convertFileSrc } from './bridge';

// The URL under which the page may show a local file of the media folder.
export function assetUrl(path: string): string {
  return convertFileSrc(path);
}
