// Decodes a source PNG with the browser's own decoder into straight (not premultiplied) RGBA bytes,
// with no colour management: the picture shown over the map and the samples the tile read-out
// quotes. Only shown: what is land and what the tool changed come from the core itself (see
// terrain_core_client.js). Runs in the page's worker (see background.js), so it uses offscreen
// canvases only.
(function sourceImageScript(viewer) {
  'use strict';

  // A 2D canvas stores premultiplied colour, so the blue of a partly transparent pixel comes back
  // rounded (straight blue 254 at alpha 107 reads as 255), and the read-out would quote samples
  // the file does not hold. A WebGL texture uploaded without premultiplication keeps them exact; it is read
  // back in pieces no larger than the largest texture the GPU takes. It is slower, so it is used
  // only for images that have partly transparent pixels.
  async function decodeWithWebGL(bitmap, gl) {
    const { width, height } = bitmap;
    const rgba = new Uint8ClampedArray(width * height * 4);
    const piece = gl.getParameter(gl.MAX_TEXTURE_SIZE);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    const texture = gl.createTexture();
    const framebuffer = gl.createFramebuffer();
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
    try {
      for (let top = 0; top < height; top += piece) {
        for (let left = 0; left < width; left += piece) {
          const w = Math.min(piece, width - left), h = Math.min(piece, height - top);
          const part = await createImageBitmap(bitmap, left, top, w, h,
            { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
          gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, part);
          part.close();
          gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
          const rows = new Uint8Array(w * h * 4);
          gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, rows);
          if (gl.getError() !== gl.NO_ERROR) throw new Error('WebGL could not read the image back');
          // Texture row 0 is the image's top row, and readPixels returns row 0 first.
          for (let y = 0; y < h; y++) {
            rgba.set(rows.subarray(y * w * 4, (y + 1) * w * 4), ((top + y) * width + left) * 4);
          }
        }
      }
    } finally {
      gl.deleteFramebuffer(framebuffer);
      gl.deleteTexture(texture);
    }
    return { width, height, rgba };
  }

  // Exact for fully opaque and fully transparent pixels.
  function decodeWithCanvas(bitmap) {
    const { width, height } = bitmap;
    const context = new OffscreenCanvas(width, height).getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    return { width, height, rgba: context.getImageData(0, 0, width, height).data };
  }

  function hasPartialAlpha(rgba) {
    for (let i = 3; i < rgba.length; i += 4) if (rgba[i] !== 0 && rgba[i] !== 255) return true;
    return false;
  }

  // Returns { image: { width, height, rgba } } or { error: message }.
  async function decodeSourceImage(blob, name) {
    let bitmap, gl;
    try {
      bitmap = await createImageBitmap(blob, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    } catch (failure) {
      return { error: `${name} could not be decoded as an image (${failure.message || failure}).` };
    }
    try {
      const image = decodeWithCanvas(bitmap);
      if (!hasPartialAlpha(image.rgba)) return { image };
      gl = new OffscreenCanvas(1, 1).getContext('webgl');
      return { image: gl ? await decodeWithWebGL(bitmap, gl) : image };
    } catch (failure) {
      return { error: `${name} could not be read (${failure.message || failure}).` };
    } finally {
      bitmap.close();
      // Pages may hold only a few WebGL contexts at a time; this one is done.
      gl?.getExtension('WEBGL_lose_context')?.loseContext();
    }
  }

  viewer.sourceImage = { decodeSourceImage };
  (viewer.workerScripts = viewer.workerScripts || []).push(sourceImageScript);
})(self.terrainViewer = self.terrainViewer || {});
