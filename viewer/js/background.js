// The comparison with a source image (decoding the PNG, classifying its pixels, labelling what the
// tool changed) takes seconds of work on the largest maps, so it runs in a worker and the page stays
// responsive. The worker is made from the text of the scripts it needs, already loaded by the page:
// a page opened as a file may not load a worker script from disk.
(function (viewer) {
  'use strict';

  // The worker's own part: the source image comes first and is decoded at once, while the page is
  // still reading the map; the grid follows, and the answer goes back with transferred buffers.
  function workerMain(viewer) {
    let decoding = null;
    self.onmessage = async ({ data }) => {
      if (data.source) {
        decoding = viewer.sourceImage.decodeSourceImage(data.source, data.name);
        return;
      }
      const { width, height, tiles } = data;
      const decoded = await decoding;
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

  // The figures of a map too large to read whole: its file streamed through one buffer, reused
  // (reading it in new buffers let the page's memory grow by a tenth of what was read), with the
  // share done reported after each chunk.
  function figuresMain(viewer) {
    const CHUNK = 1 << 22;
    self.onmessage = async ({ data: { origin, width, height } }) => {
      const reader = viewer.mapPieces.openReader(origin);
      const counts = new Float64Array(256);
      const total = width * height;
      let done = 0;
      try {
        const stream = await reader.stream(viewer.packedTerrain.HEADER_BYTES, total);
        let chunks, buffer = null;
        try {
          chunks = stream.getReader({ mode: 'byob' });
          buffer = new ArrayBuffer(CHUNK);
        } catch {
          chunks = stream.getReader();  // not a byte stream: chunks of its own
        }
        for (;;) {
          const { value, done: ended } = await (buffer ? chunks.read(new Uint8Array(buffer)) : chunks.read());
          if (ended) break;
          viewer.summary.countFlags(value, counts);
          done += value.length;
          if (buffer) buffer = value.buffer;
          self.postMessage({ done: done / total });
        }
        if (done !== total) throw new Error(`the file ended after ${done} of its ${total} tiles`);
      } catch (failure) {
        self.postMessage({ error: failure.message || String(failure) });
        return;
      }
      self.postMessage({ figures: viewer.summary.figuresOf(counts, width, height) });
    };
  }

  // Pieces of a map read in pieces, so that building and reading many slices of its file takes
  // no time of the page's own.
  function piecesMain(viewer) {
    let reader = null, width = 0;
    self.onmessage = async ({ data }) => {
      if (data.origin) {
        reader = viewer.mapPieces.openReader(data.origin);
        width = data.width;
        return;
      }
      const { id, x0, y0, cols, rows, s } = data;
      try {
        const samples = await viewer.mapPieces.readSamples(reader, width, x0, y0, cols, rows, s);
        self.postMessage({ id, samples, bytesRead: reader.bytesRead }, [samples.buffer]);
      } catch (failure) {
        self.postMessage({ id, error: failure.message || String(failure) });
      }
    };
  }

  // A worker reading the map that origin holds: read(x0, y0, cols, rows, s) resolves to the tiles
  // (x0 + i * s, y0 + j * s), i < cols, j < rows, row by row (see mapPieces.readSamples).
  function startPieces(origin, width) {
    const worker = startWorker(piecesMain);
    const waiting = new Map();
    let next = 0, bytesRead = 0;
    worker.onmessage = ({ data }) => {
      const { resolve, reject } = waiting.get(data.id);
      waiting.delete(data.id);
      bytesRead = Math.max(bytesRead, data.bytesRead || 0);
      if (data.error) reject(new Error(data.error)); else resolve(data.samples);
    };
    worker.postMessage({ origin, width });
    return {
      read: (x0, y0, cols, rows, s) => new Promise((resolve, reject) => {
        waiting.set(++next, { resolve, reject });
        worker.postMessage({ id: next, x0, y0, cols, rows, s });
      }),
      // Ends the worker; reads still waiting fail with an AbortError.
      close() {
        worker.terminate();
        for (const { reject } of waiting.values()) reject(new DOMException('the map was closed', 'AbortError'));
        waiting.clear();
      },
      get bytesRead() { return bytesRead; },
    };
  }

  const workerUrls = new Map();
  function startWorker(main) {
    if (!workerUrls.has(main)) {
      const parts = viewer.workerScripts.map((script) => `(${script})(self.terrainViewer = self.terrainViewer || {});`);
      parts.push(`(${main})(self.terrainViewer);`);
      workerUrls.set(main, URL.createObjectURL(new Blob([parts.join('\n')], { type: 'text/javascript' })));
    }
    return new Worker(workerUrls.get(main));
  }

  // Counts the figures of the map that origin (see mapPieces.openReader) holds, in a worker.
  // progress(share) follows; figures resolves to them, or rejects if the file cannot be read or
  // cancel() ended the worker.
  function startFigures(origin, width, height, progress) {
    const worker = startWorker(figuresMain);
    let stop = null;
    const figures = new Promise((resolve, reject) => {
      stop = reject;
      worker.onmessage = ({ data }) => {
        if (data.figures || data.error) {
          worker.terminate();
          if (data.figures) resolve(data.figures); else reject(new Error(data.error));
        } else {
          progress(Math.min(1, data.done));
        }
      };
      worker.onerror = (event) => {
        worker.terminate();
        reject(new Error(event.message));
      };
    });
    worker.postMessage({ origin, width, height });
    return {
      figures,
      cancel() {
        worker.terminate();
        stop(new DOMException('a newer load replaced this one', 'AbortError'));
      },
    };
  }

  // Starts decoding a source image file in a new worker. compare(grid) then resolves to { error }
  // (the image cannot be read), { size } (it is not the grid's size) or { rgba, picture,
  // sourceLand, diff }; cancel() ends the worker and rejects a pending compare with an AbortError.
  function startComparison(source, name) {
    const worker = startWorker(workerMain);
    worker.postMessage({ source, name });
    // The first outcome counts: the worker's answer, its failure, or a cancel.
    let outcome = null, settle = null;
    const answer = (value) => {
      worker.terminate();
      if (outcome) return;
      outcome = value;
      settle?.(outcome);
    };
    worker.onmessage = ({ data }) => answer({ value: data });
    worker.onerror = (event) => answer({ value: { error: `${name} could not be compared (${event.message}).` } });
    return {
      compare(grid) {
        return new Promise((resolve, reject) => {
          settle = ({ value, failure }) => (failure ? reject(failure) : resolve(value));
          if (outcome) {
            settle(outcome);
            return;
          }
          // The worker gets its own copy of the tiles: the page keeps drawing from them meanwhile.
          const tiles = grid.tiles.slice();
          worker.postMessage({ width: grid.width, height: grid.height, tiles }, [tiles.buffer]);
        });
      },
      cancel() {
        answer({ failure: new DOMException('a newer load replaced this one', 'AbortError') });
      },
    };
  }

  viewer.background = { startComparison, startFigures, startPieces };
})(self.terrainViewer = self.terrainViewer || {});
