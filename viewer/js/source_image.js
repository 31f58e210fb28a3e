// Decodes a source PNG with the browser's own decoder into straight (not premultiplied) RGBA bytes,
// with no colour management, which is how the tool reads its images.
(function (viewer) {
  'use strict';

  // The image decoder of the WebCodecs API hands out the decoded samples as they are. A canvas
  // stores premultiplied colour, which rounds the blue of partly transparent pixels; it serves only
  // where that API is missing (fully opaque and fully transparent pixels still come out exact).
  async function decodeWithImageDecoder(blob) {
    const decoder = new ImageDecoder({
      data: await blob.arrayBuffer(), type: 'image/png', premultiplyAlpha: 'none',
      colorSpaceConversion: 'none',
    });
    try {
      const { image } = await decoder.decode();
      try {
        const width = image.displayWidth, height = image.displayHeight;
        const rgba = new Uint8ClampedArray(width * height * 4);
        await image.copyTo(rgba, { format: 'RGBA' });
        return { width, height, rgba };
      } finally {
        image.close();
      }
    } finally {
      decoder.close();
    }
  }

  async function decodeWithCanvas(blob) {
    const bitmap = await createImageBitmap(blob, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    const { width, height } = bitmap;
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    return { width, height, rgba: context.getImageData(0, 0, width, height).data };
  }

  // Returns { image: { width, height, rgba } } or { error: message }.
  async function decodeSourceImage(blob, name) {
    try {
      const canUseDecoder = typeof ImageDecoder === 'function' && (await ImageDecoder.isTypeSupported('image/png'));
      return { image: canUseDecoder ? await decodeWithImageDecoder(blob) : await decodeWithCanvas(blob) };
    } catch (failure) {
      return { error: `${name} could not be decoded as an image (${failure.message || failure}).` };
    }
  }

  viewer.sourceImage = { decodeSourceImage };
})(window.terrainViewer = window.terrainViewer || {});
