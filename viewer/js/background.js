// Making a map from its source image and comparing it with the map opened (the core runs the tool's
// own code on the PNG; the browser decodes the picture shown over the map) take seconds of work on
// the largest maps, so they run in a worker and the page stays responsive. The worker is made from
// the text of the scripts it needs, already loaded by the page: a page opened as a file may not
// load a worker script from disk.
(function (viewer) {
  'use strict';

  // The worker's own part: a job's source comes first and is made into a map at once, while the
  // page is still reading its map; the grid to compare follows (or none: the made map is the one
  // shown), and the answer goes back with transferred buffers. The worker lives on between jobs,
  // so that the core is compiled, and its hot code optimised, once.
  function workerMain(viewer) {
    const jobs = new Map();
    async function make({ source, name, stem, pictureUpTo }) {
      try {
        const png = new Uint8Array(await source.arrayBuffer());
        // The picture and the changes for a map the page holds whole only (its size as the PNG's
        // header gives it; the core checks the header itself).
        const header = new DataView(png.buffer);
        const picture = png.length >= 24 && header.getUint32(16) * header.getUint32(20) <= pictureUpTo;
        // The picture is decoded by the browser, mostly off this thread, while the core works.
        const decoding = picture ? viewer.sourceImage.decodeSourceImage(source, name) : null;
        const made = await viewer.terrainCore.makeMap(stem, png, { sourceLand: picture });
        // Where each check the core found counts, one bit per check in the order of made.checks
        // (seven at most), for the checks layer; only maps with something to warn about pay.
        if (picture && !made.error && made.checks.length) {
          const marks = new Uint8Array(made.counts.width * made.counts.height);
          for (const [bit, check] of made.checks.entries()) {
            const marked = await viewer.terrainCore.markCheck(stem, png, check.index);
            if (marked.error) continue;
            const pixels = marked.pixels;
            for (let i = 0; i < pixels.length; i++) if (pixels[i]) marks[i] |= 1 << bit;
          }
          made.checkMarks = marks;
        }
        return { made, decoded: decoding ? await decoding : null };
      } catch (failure) {
        return { failure: failure.message || String(failure) };
      }
    }
    async function answer({ made, decoded, failure }, grid) {
      if (failure) return [{ error: failure }];
      if (made.error) return [{ error: made.error, refused: true, made }];
      if (!grid) {
        const { bin } = made.files;
        grid = { width: made.counts.width, height: made.counts.height, tiles: bin.subarray(4) };
      }
      if (grid.width !== made.counts.width || grid.height !== made.counts.height) {
        return [{ size: { width: made.counts.width, height: made.counts.height }, made }, viewer.terrainCore.transfers(made)];
      }
      let differing = 0;
      for (let i = 0; i < grid.tiles.length; i++) if (grid.tiles[i] !== made.files.bin[4 + i]) differing++;
      const diff = made.sourceLand ? viewer.sourceDiff.compareWithCore(grid, made) : null;
      const value = { made, identical: differing === 0, differing, diff };
      const buffers = viewer.terrainCore.transfers(made);
      if (diff) buffers.push(diff.change.buffer);
      if (decoded && decoded.image) {
        const { image } = decoded;
        value.rgba = image.rgba;
        value.picture = await createImageBitmap(new ImageData(image.rgba, image.width, image.height));
        buffers.push(image.rgba.buffer, value.picture);
      }
      return [value, buffers];
    }
    self.onmessage = async ({ data }) => {
      if (data.warm) {
        viewer.terrainCore.warmUp().catch(() => {});  // a failure is each job's to report
        return;
      }
      if (data.source) {
        jobs.set(data.id, make(data));
        return;
      }
      const making = jobs.get(data.id);
      jobs.delete(data.id);
      const [value, buffers = []] = await answer(await making, data.grid);
      value.id = data.id;
      self.postMessage(value, buffers);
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
      // The core's script, where it is built, for the worker that makes maps alone.
      if (main === workerMain && viewer.terrainCore.available()) parts.push(`self.terrainViewer.coreScript = ${viewer.coreScript};`);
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

  // The one worker that runs the core, started when the page has loaded. It keeps its heap, which
  // grows to the largest map made; past this it is ended once its job is done and no other waits,
  // and the next job starts a fresh one.
  const RETIRE_ABOVE_HEAP = 1 << 30;
  let coreWorker = null, nextJob = 0;
  const waiting = new Map();  // job id -> settle({ value } or { failure })
  function retire(failure) {
    coreWorker?.terminate();
    coreWorker = null;
    for (const settle of waiting.values()) settle({ failure });
    waiting.clear();
  }
  function core() {
    if (coreWorker) return coreWorker;
    const worker = coreWorker = startWorker(workerMain);
    worker.onmessage = ({ data }) => {
      const settle = waiting.get(data.id);
      waiting.delete(data.id);
      settle?.({ value: data });
      if (data.made && data.made.heapBytes > RETIRE_ABOVE_HEAP && worker === coreWorker && !waiting.size) retire();
    };
    worker.onerror = (event) => {
      if (worker !== coreWorker) return;
      const failed = [...waiting.values()];
      waiting.clear();
      retire();
      for (const settle of failed) settle({ value: { error: `The map could not be made (${event.message}).` } });
    };
    worker.postMessage({ warm: true });
    return worker;
  }
  if (viewer.terrainCore.available()) addEventListener('load', () => setTimeout(core, 0));

  // Starts making the map of a source image file (stem: the map's name) in the core's worker; for
  // an image of up to pictureUpTo pixels also its classification, its picture and the changes.
  // compare(grid) then resolves to the worker's answer for that grid, or for the made map itself
  // when grid is null: { error, refused, made } (the core refused the image: made.error is the
  // tool's message; or the core could not run), { size, made } (the image is not the grid's size)
  // or { made, identical, differing (tiles), diff, rgba, picture }; cancel() of a job not yet
  // answered rejects a pending compare with an AbortError, and ends the worker (the core cannot be
  // interrupted) when no other job waits for it.
  function startComparison(source, name, stem, pictureUpTo) {
    const id = ++nextJob;
    const worker = core();
    // The first outcome counts: the worker's answer, its failure, or a cancel.
    let outcome = null, settle = null;
    const answer = (value) => {
      if (outcome) return;
      outcome = value;
      settle?.(outcome);
    };
    waiting.set(id, answer);
    worker.postMessage({ id, source, name, stem, pictureUpTo });
    return {
      compare(grid) {
        return new Promise((resolve, reject) => {
          settle = ({ value, failure }) => (failure ? reject(failure) : resolve(value));
          if (outcome) {
            settle(outcome);
            return;
          }
          if (!grid) {
            worker.postMessage({ id, grid: null });
            return;
          }
          // The worker gets its own copy of the tiles: the page keeps drawing from them meanwhile.
          const tiles = grid.tiles.slice();
          worker.postMessage({ id, grid: { width: grid.width, height: grid.height, tiles } }, [tiles.buffer]);
        });
      },
      cancel() {
        if (outcome) return;
        waiting.delete(id);
        if (worker === coreWorker && waiting.size === 0) retire();
        answer({ failure: new DOMException('a newer load replaced this one', 'AbortError') });
      },
    };
  }

  viewer.background = { startComparison, startFigures, startPieces };
})(self.terrainViewer = self.terrainViewer || {});
