// The comparison with a source image (decoding the PNG, classifying its pixels, labelling what the
// tool changed) takes seconds of work on the largest maps, so it runs in a worker and the page stays
// responsive. The worker is made from the text of the scripts it needs, already loaded by the page:
// a page opened as a file may not load a worker script from disk.
(function (viewer) {
  'use strict';

  // The worker's own part: one request at a time, answered with transferred buffers.
  function workerMain(viewer) {
    self.onmessage = async ({ data }) => {
      const { source, name, width, height, tiles } = data;
      const decoded = await viewer.sourceImage.decodeSourceImage(source, name);
      if (decoded.error) {
        self.postMessage({ error: decoded.error });
        return;
      }
      const { image } = decoded;
      if (image.width !== width || image.height !== height) {
        self.postMessage({ size: { width: image.width, height: image.height } });
        return;
      }
      const picture = await createImageBitmap(new ImageData(image.rgba, width, height));
      const sourceLand = viewer.sourceDiff.classifySource(image.rgba, width, height);
      const diff = viewer.sourceDiff.compareWithSource({ width, height, tiles }, sourceLand);
      self.postMessage({ rgba: image.rgba, picture, sourceLand, diff },
        [image.rgba.buffer, picture, sourceLand.buffer, diff.change.buffer]);
    };
  }

  let workerUrl = null;
  function workerSource() {
    const parts = viewer.workerScripts.map((script) => `(${script})(self.terrainViewer = self.terrainViewer || {});`);
    parts.push(`(${workerMain})(self.terrainViewer);`);
    return URL.createObjectURL(new Blob([parts.join('\n')], { type: 'text/javascript' }));
  }

  // Compares a grid with a source image file in a new worker. Resolves to { error } (the image
  // cannot be read), { size } (it is not the grid's size) or { rgba, picture, sourceLand, diff };
  // cancel() ends the worker and rejects the promise with an AbortError.
  function compareInBackground(grid, source, name) {
    workerUrl = workerUrl || workerSource();
    const worker = new Worker(workerUrl);
    let cancel;
    const result = new Promise((resolve, reject) => {
      cancel = () => {
        worker.terminate();
        reject(new DOMException('a newer load replaced this one', 'AbortError'));
      };
      worker.onmessage = ({ data }) => {
        worker.terminate();
        resolve(data);
      };
      worker.onerror = (event) => {
        worker.terminate();
        resolve({ error: `${name} could not be compared (${event.message}).` });
      };
    });
    // The worker gets its own copy of the tiles: the page keeps drawing from them meanwhile.
    const tiles = grid.tiles.slice();
    worker.postMessage({ source, name, width: grid.width, height: grid.height, tiles }, [tiles.buffer]);
    return { result, cancel };
  }

  viewer.background = { compareInBackground };
})(self.terrainViewer = self.terrainViewer || {});
