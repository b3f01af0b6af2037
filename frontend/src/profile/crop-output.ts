// The crop drawn onto the avatar's square canvas and encoded as a file.
import { avatarRules } from './profile-view';

function canvasBlob(canvas: HTMLCanvasElement, type: string, quality: number) {
  return new Promise<Blob | null>((resolve) => {
    canvas.toBlob(resolve, type, quality);
  });
}

export async function croppedAvatarFile(
  source: CanvasImageSource,
  makeCanvas: () => HTMLCanvasElement = () => document.createElement('canvas'),
): Promise<File | null> {
  const canvas = makeCanvas();
  canvas.width = avatarRules.size;
  canvas.height = avatarRules.size;
  const context = canvas.getContext('2d');
  if (context === null) return null;
  context.drawImage(source, 0, 0, avatarRules.size, avatarRules.size);
  const blob = await canvasBlob(canvas, 'image/webp', avatarRules.quality);
  if (blob === null) return null;
  // An encoder without WebP gives its own type (PNG).
  const webp = blob.type === 'image/webp';
  return new File([blob], webp ? 'avatar.webp' : 'avatar.png', {
    type: webp ? 'image/webp' : blob.type || 'image/png',
  });
}
