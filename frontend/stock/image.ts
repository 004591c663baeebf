// Product pictures live in the database as small JPEG data URLs; this module
// makes them. Screens load it with import() the first time a picture is chosen.

/** The longer side of a stored picture, in pixels. */
export const THUMB_SIZE = 256;

/** The thumbnail's size: never enlarged, never a side of 0. */
export function thumbSize(width: number, height: number, max = THUMB_SIZE): { width: number; height: number } {
  const scale = Math.min(1, max / Math.max(width, height));
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
  };
}

/** A picture file or fetched body as a JPEG data URL of at most `max` pixels on its longer side. */
export async function fileToThumb(blob: Blob, max = THUMB_SIZE): Promise<string> {
  const bitmap = await createImageBitmap(blob);
  try {
    const { width, height } = thumbSize(bitmap.width, bitmap.height, max);
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext("2d");
    if (!ctx) throw new Error("no canvas context");
    ctx.drawImage(bitmap, 0, 0, width, height);
    return canvas.toDataURL("image/jpeg", 0.82);
  } finally {
    bitmap.close();
  }
}
